// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview of one file, fixed when the view is made: a picture (known by
// its contents, whatever its name) fitted into the view, a movie playing at
// once, or for anything else, and for a file that does not exist, the file's
// icon and name. What the file holds is found out and a picture decoded on
// the global queue, never on the GUI thread.

#include <QWidget>

#include <memory>
#include <string>

#include "ui/base/ModelHandle.h"

namespace velorin::ui {

class MyPreview : public QWidget {
    Q_OBJECT

public:
    enum class Kind { unknown, picture, movie, other };

    explicit MyPreview(std::string filePath, QWidget* parent = nullptr);
    ~MyPreview() override;

    const std::string& filePath() const { return filePath_; }
    Kind kind() const { return kind_; }
    // The view showing the file, once known (PicturePreview, MoviePreview or
    // FilePlaceholder).
    QWidget* content() const { return content_; }

Q_SIGNALS:
    void contentReady();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showContent(Kind kind, QWidget* content);

    std::string filePath_;
    Kind kind_ = Kind::unknown;
    QWidget* content_ = nullptr;
    ModelHandle<MyPreview> handle_{this};  // what the picture's reading holds weakly
};

}  // namespace velorin::ui
