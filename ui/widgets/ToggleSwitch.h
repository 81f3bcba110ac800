// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The on/off switch of the settings and tool panels: a 37 x 18 track with
// round ends and a 12-point white knob. On, the track is qd_brand and the knob
// sits 9 points right of the centre; off, the track is qd_white_3 and the knob
// 9 points left. A switch may take other colours for its track and knob
// (the output panel's: qd_green with a qd_black knob when on). Every change of the state slides the knob and blends the
// track colour with the ease-in-out of ui/base/Animation.h, once the switch
// is on screen (before that it takes the new state at once).
//
// A switch may also show that what it turned on is still on its way (busy):
// the knob then stands at the centre, on a track between the off and the on
// colour, whatever the checked state.
//
// A click flips the checked state and emits toggled(bool) and clicked(bool) as
// any checkable button does; an owner that follows a model writes the model
// from those signals and sets the model's value back with setChecked under a
// QSignalBlocker, which still slides the knob.

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>

namespace velorin::ui {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kTrackWidth = 37;
    static constexpr int kTrackHeight = 18;
    static constexpr int kKnobDiameter = 12;
    static constexpr double kKnobTravel = 9;  // from the centre, each way

    // The track's and the knob's colours off and on.
    struct Colours {
        QColor offTrack;
        QColor onTrack;
        QColor offKnob;
        QColor onKnob;
    };
    // qd_white_3 and qd_brand, a qd_white knob.
    static Colours defaultColours();

    explicit ToggleSwitch(QWidget* parent = nullptr);

    void setColours(const Colours& colours);
    const Colours& colours() const { return colours_; }
    // Shows the switch on its way (the knob slides to the centre), or not.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // Where the knob's centre sits now, from the track's centre: -9 (off) to
    // 9 (on), in between while it slides.
    double knobOffset() const;
    // The track's colour now: qd_white_3 off, qd_brand on, a blend between.
    QColor trackColor() const;
    // The knob's colour now, likewise.
    QColor knobColor() const;
    // Whether the knob is still sliding.
    bool isSliding() const { return slide_.state() == QAbstractAnimation::Running; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // setChecked reports through checkStateSet, a click through nextCheckState.
    void checkStateSet() override;
    void nextCheckState() override;
    bool hitButton(const QPoint& pos) const override;

private:
    // Slides the knob to where the state puts it.
    void slideToState();

    // How far the switch is on: 0 off, 1 on.
    double position_ = 0;
    bool busy_ = false;
    Colours colours_ = defaultColours();
    QVariantAnimation slide_;
};

}  // namespace velorin::ui
