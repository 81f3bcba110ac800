// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SceneBindings.h"

namespace velorin {

// Condenses the scenes into one entry per device, built outside the lock and then swapped in; the
// old map is freed after the lock is released, so a frame's lookup waits briefly.
void SceneBindings::update(const std::vector<Scene>& scenes, bool anySelected) {
    std::map<std::string, std::optional<std::string>, std::less<>> bound;
    for (const auto& scene : scenes) {
        auto [it, added] = bound.try_emplace(scene.deviceIdentifer, scene.channelIdentifer);
        // Once emptied, an entry stays empty, since no id equals an empty optional.
        if (!added && it->second != scene.channelIdentifer) it->second.reset();
    }
    std::lock_guard lock(mutex_);
    bound_.swap(bound);
    anySelected_ = anySelected;
}

bool SceneBindings::unchanged(const Channel& channel) const {
    std::lock_guard lock(mutex_);
    if (!anySelected_) return false;
    const auto it = bound_.find(channel.deviceIdentifer);
    return it != bound_.end() && it->second == channel.channelIdentifer;
}

}  // namespace velorin
