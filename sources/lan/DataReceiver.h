// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One accepted phone data link: reads framed messages on the network thread,
// hands H.264 units to the link's decoder there, and raises the link's events
// on the main queue. Writes (camera settings) may come from any thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "core/Channel.h"
#include "platform/net/TcpConnection.h"
#include "sources/lan/AVMessageReader.h"
#include "sources/h264/H264VideoDecoder.h"
#include "sources/h264/WZH264Decoder.h"
#include "sources/h264/WZH264DecoderDelegate.h"

namespace velorin {

class DataReceiver;

// Told on the main queue when a receiver's link closed.
class DataReceiverDelegate {
public:
    virtual ~DataReceiverDelegate() = default;
    virtual void receiverDidDisconnect(const std::shared_ptr<DataReceiver>& receiver) = 0;
};

class DataReceiver : public WZH264DecoderDelegate, public std::enable_shared_from_this<DataReceiver> {
public:
    // Main queue. Raises event 2 (connected), then issues the first read, so
    // no unit is decoded before the event's handlers ran. The audio socket of
    // the other link kinds has no counterpart here.
    static std::shared_ptr<DataReceiver> initWithSocket(net::TcpConnectionRef socket, uint64_t webcamType,
                                                        ChannelRef channel,
                                                        std::weak_ptr<DataReceiverDelegate> delegate);
    DataReceiver(net::TcpConnectionRef socket, ChannelRef channel, std::weak_ptr<DataReceiverDelegate> delegate);
    ~DataReceiver() override;

    // Frames `object` as pretty-printed JSON with `type` and writes it, unless
    // the channel's device identifier is not `deviceId`.
    void sendJson(const nlohmann::json& object, uint32_t type, const std::string& deviceId);
    void h264DecoderDimensionsChanged(codec::VideoDimensions) override {}

    const ChannelRef& channel() const { return channel_; }
    const net::TcpConnectionRef& socket() const { return socket_; }

private:
    void start();
    void NofityEventFromRomateEndpoint();
    void raise(uint64_t action, std::any args = {});
    // Network thread.
    void headerArrived(const AVHeader& header);
    void buildDidReadData(const AVHeader& header, std::span<uint8_t> body);
    void buildHello(std::span<const uint8_t> body);
    void buildVideo(std::span<uint8_t> body);
    void buildPPS();

    net::TcpConnectionRef socket_;
    ChannelRef channel_;
    std::weak_ptr<DataReceiverDelegate> delegate_;
    std::unique_ptr<WZH264Decoder> decoder_;
    H264VideoDecoder h264Decoder_;
    AVMessageReader reader_;
    // Network-thread copies: the channel itself changes on the main queue.
    uint64_t webcamType_;
    uint32_t h264Tag_ = 0;
};

}  // namespace velorin
