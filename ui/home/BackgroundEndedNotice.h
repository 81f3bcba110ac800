// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The word over the bottom of the preview that the live background ended by
// itself (the window shown as background closed with its program): shown
// while the backgrounds model's backgroundEnded holds, so a person sees why
// the background went. It takes no input.

#include <QPointer>
#include <QWidget>

#include "home/BackgroundsModel.h"

class QLabel;

namespace velorin::ui {

class BackgroundEndedNotice : public QWidget {
    Q_OBJECT

public:
    // A child of `canvas` (the preview), centred over its bottom.
    BackgroundEndedNotice(BackgroundsModel& backgrounds, QWidget* canvas);

    QLabel* text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void follow();
    void place();

    QPointer<BackgroundsModel> backgrounds_;
    QLabel* text_;
};

}  // namespace velorin::ui
