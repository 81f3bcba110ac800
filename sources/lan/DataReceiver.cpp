// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/DataReceiver.h"

#include <nlohmann/json.hpp>

#include "core/RemoteEventAction.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

std::shared_ptr<DataReceiver> DataReceiver::initWithSocket(net::TcpConnectionRef socket, uint64_t /*webcamType*/,
                                                           ChannelRef channel,
                                                           std::weak_ptr<DataReceiverDelegate> delegate) {
    auto receiver = std::make_shared<DataReceiver>(std::move(socket), std::move(channel), std::move(delegate));
    receiver->start();
    return receiver;
}

DataReceiver::DataReceiver(net::TcpConnectionRef socket, ChannelRef channel,
                           std::weak_ptr<DataReceiverDelegate> delegate)
    : socket_(std::move(socket)),
      channel_(std::move(channel)),
      delegate_(std::move(delegate)),
      decoder_(WZH264Decoder::initWithChannel(channel_)),
      reader_([this](const AVHeader& header) { headerArrived(header); },
              [this](const AVHeader& header, std::span<uint8_t> body) { buildDidReadData(header, body); }),
      webcamType_(channel_->sourceType) {}

DataReceiver::~DataReceiver() = default;

void DataReceiver::start() {
    decoder_->setDelegate(std::static_pointer_cast<WZH264DecoderDelegate>(shared_from_this()));
    // The connected event is handled before the first byte is read: the
    // link's frames are decoded on the network thread, and whoever watches
    // them registers for the link on this event. Until then the phone's
    // units wait in the socket, however long the application takes.
    NofityEventFromRomateEndpoint();
    if (socket_) {
        // The connection holds the receiver until it closes, so a link whose
        // entry was replaced still reads, and still reports its own close.
        auto self = shared_from_this();
        socket_->start(
            [self](std::span<uint8_t> bytes) {
                if (self->reader_.feed(bytes)) return true;
                log::error("Velorin link " + self->channel_->deviceIdentifer + " closed: " + self->reader_.error());
                return false;
            },
            [self] {
                // The link's last pictures reach the exchange before the
                // link (and its decoder) goes: those still queued for the
                // session, and one whose slices are still held.
                self->decoder_->waitForAsynchronousFrames();
                dispatch::Queue::main()->async([self] {
                    if (auto delegate = self->delegate_.lock()) delegate->receiverDidDisconnect(self);
                });
            });
    }
}

void DataReceiver::NofityEventFromRomateEndpoint() {
    VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(
        channel_, static_cast<uint64_t>(RemoteEventAction::connected));
}

// Events from the network thread reach the rest of the system on the main queue,
// in the order they were raised.
void DataReceiver::raise(uint64_t action, std::any args) {
    dispatch::Queue::main()->async([channel = channel_, action, args = std::move(args)] {
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().raiseEvent(channel, action, args);
    });
}

void DataReceiver::headerArrived(const AVHeader& header) {
    if (header.type == static_cast<uint32_t>(LinkMessageType::h264) &&
        webcamType_ == static_cast<uint64_t>(WebcamType::iPhoneWifi) && header.tag != h264Tag_) {
        h264Tag_ = header.tag;
        raise(static_cast<uint64_t>(RemoteEventAction::streamTagChanged), header.tag);
    }
}

void DataReceiver::buildDidReadData(const AVHeader& header, std::span<uint8_t> body) {
    switch (static_cast<LinkMessageType>(header.type)) {
        case LinkMessageType::hello: return buildHello(body);
        case LinkMessageType::h264: return buildVideo(body);
        case LinkMessageType::doubleCamera:
            return raise(static_cast<uint64_t>(RemoteEventAction::doubleCameraRequest));
        case LinkMessageType::hdInfo:
            return raise(static_cast<uint64_t>(RemoteEventAction::hdInfo), std::vector<uint8_t>(body.begin(), body.end()));
        default: log::info("other..."); return;
    }
}

void DataReceiver::buildHello(std::span<const uint8_t> body) {
    auto hello = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (hello.is_discarded()) {
        log::error("Velorin hello from " + channel_->deviceIdentifer + " is not JSON; ignored");
        return;
    }
    if (!hello.is_object()) return;
    std::optional<std::string> name;
    if (auto found = hello.find("deviceName"); found != hello.end() && found->is_string()) name = found->get<std::string>();
    auto platform = hello.find("platfrom");
    bool android = platform != hello.end() && platform->is_string() && platform->get<std::string>() == "android";
    if (!android) webcamType_ = static_cast<uint64_t>(WebcamType::iPhoneWifi);
    uint64_t type = webcamType_;
    dispatch::Queue::main()->async([channel = channel_, name = std::move(name), type] {
        if (name) channel->deviceName = *name;
        channel->sourceType = type;
    });
}

void DataReceiver::buildVideo(std::span<uint8_t> body) {
    if (body.empty()) return;
    if (webcamType_ == static_cast<uint64_t>(WebcamType::iPhoneWifi)) {
        auto result = h264Decoder_.analyticalData(body.data(), static_cast<int64_t>(body.size()));
        if (result == H264VideoDecoder::lastPps) {
            buildPPS();
            return;
        }
    }
    decoder_->decode(body);
}

void DataReceiver::buildPPS() {
    decoder_->setSpsBytes({h264Decoder_.pSPS(), static_cast<std::size_t>(h264Decoder_.mSpsSize())});
    decoder_->setSpsSize(h264Decoder_.mSpsSize());
    decoder_->setPpsBytes({h264Decoder_.pPPS(), static_cast<std::size_t>(h264Decoder_.mPpsSize())});
    decoder_->setPpsSize(h264Decoder_.mPpsSize());
}

void DataReceiver::sendJson(const nlohmann::json& object, uint32_t type, const std::string& deviceId) {
    if (channel_ && channel_->deviceIdentifer != deviceId) return;
    std::string text = object.dump(2);
    auto message = packAVMessage({reinterpret_cast<const uint8_t*>(text.data()), text.size()}, type);
    if (socket_) socket_->write(std::move(message));
}

}  // namespace velorin
