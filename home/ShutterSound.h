// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shutter sound of a snapshot: the bundle's "shutter.wav", played when the
// snapshot sound setting is exactly "open". The player of the last sound is
// kept until the next one replaces it, so a sound is never cut off.

#include <memory>
#include <mutex>

#include "platform/avfoundation/AudioPlayer.h"

namespace velorin {

class ShutterSound {
public:
    // From any thread. True when a sound was started; a missing resource or
    // an unplayable file plays nothing (the reason is printed).
    bool play();

private:
    std::mutex mutex_;
    std::unique_ptr<avfoundation::AudioPlayer> audioPlayer_;
};

}  // namespace velorin
