// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The description of one media source (a phone link, a local camera, a
// microphone), shared by its producer, the hubs' consumers and the controller.
//
// The two identifiers are set before the producer shares the channel and
// never change after. The source type and the name may change later (a
// phone's hello names it and tells its platform, on the main queue) while
// the frame road reads them on its workers: those two fields are safe to
// read and write from any thread, and no reader waits for a writer's
// work (see SharedValue and SharedText).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/SharedText.h"
#include "core/SharedValue.h"

namespace velorin {

// Kinds of source (the values of Channel::sourceType).
enum class WebcamType : uint64_t {
    phone = 2,       // iPhone on USB; every phone on the TCP data channel
    iPhoneWifi = 3,  // TCP data channel, platform other than "android"
    local = 9,       // local camera and microphone
};

// Made empty by its producer, then filled. The identifier spellings are kept
// as the rest of the system uses them.
struct Channel {
    SharedValue<uint64_t> sourceType;  // a WebcamType value; 0 until set
    std::string deviceIdentifer;       // USB device number, peer address or capture device id
    std::string channelIdentifer;      // GenerateUUID::generateUUID(); the observers' key
    SharedText deviceName;             // may stay empty
};

using ChannelRef = std::shared_ptr<Channel>;

// The channel's id as ids are compared: none when it has none, so two
// channels without an id count as the same.
inline std::optional<std::string> channelIdOf(const Channel& channel) {
    if (channel.channelIdentifer.empty()) return std::nullopt;
    return channel.channelIdentifer;
}
// The same for a shared channel: none for no channel.
inline std::optional<std::string> channelIdOf(const ChannelRef& channel) {
    return channel ? channelIdOf(*channel) : std::nullopt;
}
// Whether channelIdOf(channel) == id, without a copy of the id.
inline bool channelIdIs(const ChannelRef& channel, const std::optional<std::string>& id) {
    const bool has = channel && !channel->channelIdentifer.empty();
    return id ? has && channel->channelIdentifer == *id : !has;
}

}  // namespace velorin
