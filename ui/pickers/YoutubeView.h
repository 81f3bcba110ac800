// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog that adds the video of a page of an online video service: the
// add button starts the model's resolution and shows three pulsing dots in
// place of its caption while the model is `analyzing`; the window closes
// when the model reports a posted background. Closing the window sets
// `analyzing` false at once (the resolution itself goes on).
//
// What stands in the way is said in the window: a missing or unusable
// resolver (checked each time the window shows) in a notice that names the
// user default and its file, in place of the description and the field, with
// no add button; a resolution that found nothing, in the room between the
// field and the buttons until the next add (what does not fit there ends in
// "…", the whole text is the tooltip).
//
// The dots: 4, 8 and 4 points wide, 16 apart, the outer ones scaled by
// `scale`, the middle one by `scale1`. The first add sets them to 2 and 0.5
// and starts their pulse: linear, one second each way, for ever (the outer
// dots between 1 and 2 times, the middle one between 1 and 0.5 times).

#include <QPointer>
#include <QVariantAnimation>

#include "ui/pickers/AddBackgroundDialog.h"
#include "ui/pickers/models/YoutubeViewModel.h"

namespace velorin::ui {

class FittedLabel;
class SetupNotice;

class YoutubeView : public AddBackgroundDialog {
    Q_OBJECT

public:
    explicit YoutubeView(QWidget* parent = nullptr);

    YoutubeViewModel& model() { return *model_; }
    double scale() const { return scale_; }
    double scale1() const { return scale1_; }
    // The dots' pulse has started (it runs until the window closes).
    bool pulsing() const { return pulse_ != nullptr; }
    // The dots' current scale factors, between 1 and `scale` and between 1 and `scale1`.
    double outerDotScale() const;
    double middleDotScale() const;

    SetupNotice* notice() const { return notice_; }
    // Why the last resolution gave nothing; empty when it is not shown.
    QString failureText() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    YoutubeView(YoutubeViewModel* model, QWidget* parent);
    void add();
    void showFault();
    void paintAddButton(QPainter& p, const QRect& rect, bool hovered) const;

    YoutubeViewModel* model_;
    double scale_ = 1.0;
    double scale1_ = 1.0;
    QVariantAnimation* pulse_ = nullptr;
    SetupNotice* notice_ = nullptr;
    FittedLabel* failure_ = nullptr;
};

}  // namespace velorin::ui
