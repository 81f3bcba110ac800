// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the phone the preview shows has stopped sending while its link
// stays open (a phone that lost its Wi-Fi does this): the preview, the scene
// tile and the camera then hold its last picture, and stoppedSending tells
// the preview to say so. Or whether that phone ended its link (phoneLeft):
// the preview is dark then, its scene waits under its name.
//
// The controller tells it each camera picture the preview takes. A phone's
// picture is watched while its link is the selected scene's source: once
// kSilence has passed since its last picture, and since the last frame of
// that link reached the adjust chain (a chain that is slow over a frame holds
// pictures back, not the phone), stoppedSending turns true; the next picture
// turns it false. A picture of another kind of source, another scene or the
// link's close (the scene lets its channel go) end the watch.
//
// The controller tells it each link that ends, before the scenes let it go:
// the link of a phone that the selected scene shows turns phoneLeft true
// (and stoppedSending false), with one log line; the next picture shown, or
// another scene selected, turns it false. A scene whose phone left while it
// was not shown says so when it is selected.
//
// Main thread only. Each picture only notes its time and its link; one check
// waits on the main queue at a time, due kSilence after the newest picture.
#include <QObject>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Channel.h"
#include "home/Published.h"

namespace velorin {

class PhoneSendingWatch : public QObject, public std::enable_shared_from_this<PhoneSendingWatch> {
    Q_OBJECT
    Q_PROPERTY(bool stoppedSending READ stoppedSending WRITE setStoppedSending NOTIFY stoppedSendingChanged)
    Q_PROPERTY(bool phoneLeft READ phoneLeft WRITE setPhoneLeft NOTIFY phoneLeftChanged)

public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kSilence{3000};

    struct Hooks {
        // The link the selected scene shows; none without one.
        std::function<std::optional<std::string>()> currentChannel;
        // When a frame of that link last reached the adjust chain; none.
        std::function<std::optional<Clock::time_point>(const std::string& channelId)> lastFrameAt;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        // The selected scene's id; none without one.
        std::function<std::optional<std::string>()> currentScene;
    };

    static std::shared_ptr<PhoneSendingWatch> create(Hooks hooks);
    // Whether `channel` is a phone's (over a link of its own).
    static bool isPhone(const Channel& channel);

    // A camera picture the preview took, of `channel`.
    void pictureShown(const ChannelRef& channel);
    // Looks again now (the scenes changed, or a check is due).
    void refresh();
    // `channel`'s link ended, shown by the scene `sceneId`; the scene still
    // holds it.
    void linkEnded(const Channel& channel, const std::string& sceneId);
    // The scene `sceneId`, whose phone (last on `channel`) ended its link
    // while another scene was shown, is shown now: phoneLeft, as if it had
    // ended just now (no second log line).
    void leftSceneShown(const Channel& channel, const std::string& sceneId);

    VELORIN_PUBLISHED(bool, stoppedSending, setStoppedSending) = false;
    VELORIN_PUBLISHED(bool, phoneLeft, setPhoneLeft) = false;

Q_SIGNALS:
    void stoppedSendingChanged();
    void phoneLeftChanged();

private:
    explicit PhoneSendingWatch(Hooks hooks) : hooks_(std::move(hooks)) {}
    bool fromPhone() const;
    // Whether the watched picture is a phone's that the selected scene shows.
    bool watching() const;
    void checkAt(Clock::time_point due);
    std::string phoneName() const;
    void sayLeft(const std::string& sceneId);

    Hooks hooks_;
    ChannelRef shown_;
    Clock::time_point shownAt_{};
    bool checkWaiting_ = false;
    // The scene whose phone left, while phoneLeft holds.
    std::string leftScene_;
};

}  // namespace velorin
