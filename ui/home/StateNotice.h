// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A word over the bottom of the preview that follows a model's state: shown
// while its words function names words, hidden while it names none, looked
// at again whenever one of the followed signals comes. It takes no input;
// clicks reach the preview under it.
//
// The preview's such notices are made here:
// - phoneStoppedSending: the phone the preview shows stopped sending while
//   its link stays open (the sending watch's stoppedSending); its last
//   picture stays under the word, which goes with its next picture.
// - phoneLeft: that phone ended its link (the watch's phoneLeft), until a
//   picture shows again or another scene is chosen.
// - backgroundEnded: the live background ended by itself (the window shown
//   as background closed with its program, the web page's program stopped
//   or could not start, or the movie cannot be played), or the web page did
//   not load (the backgrounds model's backgroundEnded or webPageNotLoaded),
//   in words that fit what happened.
// - webPageLoading: the web page chosen as the background is being loaded
//   (the backgrounds model's webPageLoading), its stripe in the brand
//   colour: nothing is wrong yet.
// - cannotKeepUp: the computer cannot keep up with the effects at the size of
//   the source's pictures (the effect pace watch's cannotKeepUp), naming the
//   size; it goes when the effects keep up again.

#include <functional>

#include "home/BackgroundsModel.h"
#include "home/EffectPaceWatch.h"
#include "home/PhoneSendingWatch.h"
#include "ui/home/PreviewNotice.h"

namespace velorin::ui {

class StateNotice : public PreviewNotice {
    Q_OBJECT

public:
    // The key of the words to show now, or null while the notice hides.
    using Words = std::function<const char*()>;
    // What fills the words' %1, when they have one.
    using Detail = std::function<QString()>;

    // Lies over the bottom of `over` (the preview), in its parent, at most
    // `maxWidth` wide; `name` names it and `textName` its words.
    StateNotice(QWidget* over, int maxWidth, const QString& name, const QString& textName, Words words,
                Detail detail = {});

    // Looks again whenever `model` sends `changed`.
    template <typename Model>
    void follow(Model* model, void (Model::*changed)()) {
        connect(model, changed, this, &StateNotice::refresh);
    }
    // Shows the words of now, or hides.
    void refresh();

    static StateNotice* phoneStoppedSending(PhoneSendingWatch& watch, QWidget* over);
    static StateNotice* phoneLeft(PhoneSendingWatch& watch, QWidget* over);
    static StateNotice* backgroundEnded(BackgroundsModel& backgrounds, QWidget* over);
    static StateNotice* webPageLoading(BackgroundsModel& backgrounds, QWidget* over);
    static StateNotice* cannotKeepUp(EffectPaceWatch& watch, QWidget* over);

private:
    Words words_;
    Detail detail_;
};

}  // namespace velorin::ui
