// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The microphones a PulseAudio server offers: its sources, without the
// monitors of its sinks, and its default source.

#include <optional>
#include <string>
#include <vector>

namespace velorin::avfoundation {

struct PulseSource {
    std::string name;         // the server's source name: the device's unique id
    std::string description;  // shown to the user
};

struct PulseSourceList {
    std::vector<PulseSource> sources;
    std::string defaultSourceName;
};

// Asks the server (PULSE_SERVER, else the user's own); nothing when no server
// answers within a second or two.
std::optional<PulseSourceList> queryPulseSources();

}  // namespace velorin::avfoundation
