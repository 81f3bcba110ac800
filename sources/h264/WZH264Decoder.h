// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The H.264 decoder of one phone link. It is fed one NAL unit at a time, each
// behind a 4-byte start code; it keeps the last SPS and PPS, opens a
// decompression session at an IDR whose size or parameter sets are new,
// hands each slice (behind the SEI and delimiter units before it) to the
// session as it comes, marking the first slice of each picture, and puts
// every decoded BGRA picture with its channel into the video exchange
// center, on the session's decoder thread. A picture is complete with the
// slice that reaches its last macroblock (see DecompressionSession).
// Pictures before the first IDR that opened a session are dropped. When a
// session is replaced, and when the stream ends, the session delivers every
// picture it holds (those that a stream which reorders its pictures holds
// back, too).
//
// The link that feeds it never waits for the decoder: a phone's picture that
// cannot be shown in time is dropped, not queued behind the others. When a
// picture begins while the session's oldest unit has waited longer than
// kMostBehind, the decoder has fallen behind the phone: that picture and
// those after it are dropped until one it can start from, an IDR or a
// picture behind a recovery point, together with the pictures still waiting
// in the session (as late); the session then ends the stream it was given,
// so that it shows no picture that would lack the ones dropped. A log line
// tells each such stretch as it begins and as it ends.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/Channel.h"
#include "platform/codec/DecompressionSession.h"
#include "platform/codec/H264FormatDescription.h"
#include "platform/media/SampleBuffer.h"
#include "sources/h264/AccessUnitAssembler.h"
#include "sources/h264/WZH264DecoderDelegate.h"

namespace velorin {

class WZH264Decoder {
public:
    static std::unique_ptr<WZH264Decoder> initWithChannel(ChannelRef channel);
    explicit WZH264Decoder(ChannelRef channel);
    ~WZH264Decoder();  // stop()
    WZH264Decoder(const WZH264Decoder&) = delete;
    WZH264Decoder& operator=(const WZH264Decoder&) = delete;

    // One NAL unit whose first four bytes are a prefix (normally 00 00 00 01).
    // The prefix is rewritten in place as the unit's big-endian length. Units
    // under 5 bytes are logged and dropped. The unit is copied: the caller's
    // buffer may go right after.
    void decode(std::span<uint8_t> unit);
    // The stream ended (the link closed): no more slices of the current
    // picture follow, and the session gives out what it still holds,
    // pictures held back for reordering too. Decoding goes on from the next
    // IDR.
    void flush();

    // The parameter sets found by the stream parser: the bytes are copied; a
    // size then trims the copy (it never grows it).
    void setSpsBytes(std::span<const uint8_t> bytes);
    void setSpsSize(int64_t size);
    void setPpsBytes(std::span<const uint8_t> bytes);
    void setPpsSize(int64_t size);

    // flush(), then waits until the session has delivered every picture
    // handed to it.
    void waitForAsynchronousFrames();
    // Waits until the session has decoded every unit handed to it; the
    // current picture stays open (its next slices may follow).
    void waitForDecodedUnits();
    // Invalidates and drops the session and the format description.
    void stop();
    // Hands a decoded picture with this decoder's channel to the video exchange.
    void output(const media::SampleBufferRef& sampleBuffer);

    // How far behind the phone the decoder may fall before pictures are dropped.
    static constexpr std::chrono::milliseconds kMostBehind{300};
    // Another bound: a stream read from a file at once, which no phone's
    // pace stands behind, is decoded whole with a long one.
    void setMostBehind(std::chrono::milliseconds most) { mostBehind_ = most; }
    // The pictures dropped so far because the decoder had fallen behind.
    uint64_t droppedPictures() const { return droppedPictures_.load(); }

    void setDelegate(std::weak_ptr<WZH264DecoderDelegate> delegate) { delegate_ = std::move(delegate); }
    const ChannelRef& channel() const { return channel_; }
    const std::vector<uint8_t>& spsBytes() const { return sps_; }
    int64_t spsSize() const { return static_cast<int64_t>(sps_.size()); }
    const std::vector<uint8_t>& ppsBytes() const { return pps_; }
    int64_t ppsSize() const { return static_cast<int64_t>(pps_.size()); }
    codec::VideoDimensions dimensions() const { return dimensions_; }
    const media::FormatDescriptionRef& formatDescription() const { return formatDescription_; }
    bool hasSession() const { return session_ != nullptr; }

private:
    void initial();
    void setFormatDescription(media::FormatDescriptionRef formatDescription);
    void createDecodeSession();
    void decodeSlice(std::span<const uint8_t> unit, const AccessUnitAssembler::Placement& placement, bool idr);
    // At the first slice of a picture: whether it and those after it are
    // dropped (see above). `gathered`: the units that go before it.
    void keepPace(bool idr, std::span<const uint8_t> gathered);
    void decodeUnit(const AccessUnitAssembler::Sample& picture, const AccessUnitAssembler::Placement& placement);
    void didDecode(codec::CodecStatus status, const media::PixelBufferRef& imageBuffer, media::Time pts,
                   media::Time duration);

    std::weak_ptr<WZH264DecoderDelegate> delegate_;
    std::vector<uint8_t> sps_;
    std::vector<uint8_t> pps_;
    ChannelRef channel_;
    media::FormatDescriptionRef formatDescription_;
    std::unique_ptr<codec::DecompressionSession> session_;
    codec::VideoDimensions dimensions_;
    AccessUnitAssembler assembler_;
    // The description of the BGRA pictures, kept while their size holds
    // (used on the decoder thread only).
    media::FormatDescriptionRef imageDescription_;
    // Dropping pictures until one the decoder can start from.
    bool dropping_ = false;
    uint64_t droppedInStretch_ = 0;
    std::chrono::milliseconds mostBehind_ = kMostBehind;
    std::atomic<uint64_t> droppedPictures_{0};
};

}  // namespace velorin
