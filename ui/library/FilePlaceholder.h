// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the preview shows for a file that is neither a picture nor a movie,
// or that no longer exists: the file's icon and its name.

#include <QWidget>

class QLabel;

namespace velorin::ui {

class FilePlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit FilePlaceholder(const QString& path, QWidget* parent = nullptr);
    QLabel* iconLabel() const { return icon_; }
    QLabel* nameLabel() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* icon_;
    QLabel* name_;
};

}  // namespace velorin::ui
