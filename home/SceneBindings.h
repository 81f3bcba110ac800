// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the scene check needs to know of the scenes without asking the main
// thread: for each device id the channel id its scenes are bound to, and
// whether any scene is selected. The main thread writes it whenever the
// scenes change; the adjust worker reads it for every frame.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Channel.h"

namespace velorin {

class SceneBindings {
public:
    // One scene's own ids (empty while unbound).
    struct Scene {
        std::string deviceIdentifer;
        std::string channelIdentifer;
    };

    // Main thread: the scenes as they are now, the add tile among them.
    void update(const std::vector<Scene>& scenes, bool anySelected);

    // Any thread: true when the full scene check would change nothing for a
    // frame of `channel`: a scene is selected, and every scene that holds the
    // channel's device (there is at least one) is bound to this very channel.
    bool unchanged(const Channel& channel) const;

private:
    mutable std::mutex mutex_;
    // Device id -> the one channel id of its scenes; none when they differ.
    std::map<std::string, std::optional<std::string>, std::less<>> bound_;
    bool anySelected_ = false;
};

}  // namespace velorin
