// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wrapped plain text that stays inside the room its layout gives it: when
// the whole text needs more lines than fit, it shows as many of its words as
// fit followed by "…", and the whole text is its tooltip. Its height is the
// layout's to choose (it asks for none), so a long text never pushes what
// stands below it.

#include <QLabel>

namespace velorin::ui {

class FittedLabel : public QLabel {
    Q_OBJECT

public:
    explicit FittedLabel(QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    QString full_;
};

}  // namespace velorin::ui
