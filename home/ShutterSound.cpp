// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ShutterSound.h"

#include <cstdio>

#include "core/SettingManager.h"
#include "platform/bundle/Bundle.h"

namespace velorin {

// Creates a new player for each sound and puts it in place of the kept one only after the setting,
// the resource and the file have all passed.
bool ShutterSound::play() {
    if (SettingManager::shareSettingManager().snapshotSound() != "open") return false;
    const auto path = bundle::pathForResource("shutter", "wav");
    if (!path) return false;
    std::string error;
    auto player = avfoundation::AudioPlayer::create(*path, &error);
    if (!player) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    // Declared before the lock, so the old player is destroyed after the mutex is released.
    std::unique_ptr<avfoundation::AudioPlayer> previous;
    std::lock_guard lock(mutex_);
    previous = std::move(audioPlayer_);  // still sounding: it finishes before it goes
    audioPlayer_ = std::move(player);
    return audioPlayer_->play();
}

}  // namespace velorin
