// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An H.264 decompression session: opened from a format description made from
// the stream's parameter sets, fed one sample at a time (the length-prefixed
// units of one whole picture), it hands every decoded picture as a BGRA pixel
// buffer from its own pool to an output callback.
//
// With `slices` a sample may instead hold a picture's slices as they come,
// one or more at a time, the first sample of each picture marked
// beginsPicture. Each sample is decoded as it comes, and a picture is
// complete once its slices reach its last macroblock, as the decoder itself
// tells, whether it has one slice or many. (Pictures whose unfinished end
// the session cannot write, field pictures among them, are instead kept until the next picture begins or
// endPicture(), and then decoded in one piece.) A picture whose slices went
// missing or were damaged is concealed, where the stream's layout allows
// (8-bit 4:2:0 or monochrome), and dropped as damaged, the rest of the
// stream decoded as from whole-picture samples; one whose last slices never
// came is ended, when the next picture begins, by a slice of one block that
// the session writes. Every sample is decoded once. A complete picture
// leaves at once, or, in a stream that reorders its pictures, when its turn
// comes; flush() gives out those still held back at the end of the stream.
//
// Pictures of more than 8 bits a sample are rounded to 8 bits before they
// become BGRA.
//
// Asynchronous decoding runs on one decoder thread of the session's own; the
// session copies each unit into a reference-counted packet, so the caller's
// bytes may die as soon as decodeFrame returns. Units wait in a bounded queue;
// when it is full, decodeFrame waits for room (the decoder is never starved
// of references by dropping units). The bound is wide (it only keeps the
// memory in check): a caller that must not wait, a phone's link, looks at
// waitingFor() and drops what the decoder cannot take in time where the
// stream lets it (see WZH264Decoder). After invalidate() returns no callback
// runs any more, except when invalidate() is called from the callback itself
// (then the one running callback finishes).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/codec/CodecStatus.h"
#include "platform/media/FormatDescription.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/Time.h"

namespace velorin::codec {

// Sample attachment that asks the consumer to show a picture at once.
inline constexpr const char* kSampleAttachmentDisplayImmediately = "DisplayImmediately";

struct DecompressionProperties {
    int threadCount = 1;   // libavcodec threads inside the decoder
    bool realTime = true;  // no reordering delay: a picture leaves as soon as it is complete
    bool slices = false;   // samples hold slices as they come, not whole pictures
};

class DecompressionSession {
public:
    struct ImageBufferAttributes {
        media::PixelFormat pixelFormat = media::PixelFormat::BGRA;  // the only output format
        int width = 0;   // 0: the format description's size
        int height = 0;
    };
    using Properties = DecompressionProperties;
    // With `slices`: beginsPicture marks a picture's first sample;
    // mayBeginPicture one whose slice belongs to another picture than the
    // samples before it though it is not its picture's first (those were
    // lost or damaged): it begins its picture should the one before be
    // complete, else it goes on with that one as the decoder takes it.
    // `alone` marks a sample whose slice header is damaged: it goes to the
    // decoder by itself, not with the slices about it (the decoder refuses
    // it, and may refuse a packet that holds it whole).
    enum DecodeFlags : uint32_t {
        synchronous = 0,
        enableAsynchronousDecompression = 1,
        beginsPicture = 2,
        mayBeginPicture = 4,
        alone = 8,
    };

    // `imageBuffer` is empty when a unit could not be decoded or converted; the
    // times are those given with the unit that completed the picture.
    using OutputCallback = std::function<void(CodecStatus status, const media::PixelBufferRef& imageBuffer,
                                              media::Time presentationTimeStamp, media::Time presentationDuration)>;

    // Queue bounds of asynchronous units: their number and their bytes.
    static constexpr std::size_t kMaxPendingUnits = 4096;
    static constexpr std::size_t kMaxPendingBytes = std::size_t{64} << 20;
    // Bound of the samples of a picture kept until it is complete (with
    // `slices`); a larger picture that cannot be finished restarts the
    // decoder, which then waits for the next IDR.
    static constexpr std::size_t kMaxHeldBytes = std::size_t{32} << 20;

    static std::unique_ptr<DecompressionSession> create(const media::FormatDescriptionRef& format,
                                                        const ImageBufferAttributes& attributes,
                                                        OutputCallback callback, CodecStatus* status = nullptr,
                                                        const Properties& properties = {});
    ~DecompressionSession();
    DecompressionSession(const DecompressionSession&) = delete;
    DecompressionSession& operator=(const DecompressionSession&) = delete;

    // One unit (a sample): the NAL units of one picture, each behind a length
    // prefix of the format's size; a picture goes out as soon as its sample is
    // decoded.
    // Synchronous decoding calls the callback before returning.
    CodecStatus decodeFrame(std::span<const uint8_t> unit, const media::SampleTimingInfo& timing = {},
                            uint32_t flags = enableAsynchronousDecompression);
    // The same for a sample whose bytes lie in several parts, one after the
    // other (copied once, into the session's packet).
    CodecStatus decodeFrame(std::span<const std::span<const uint8_t>> parts, const media::SampleTimingInfo& timing = {},
                            uint32_t flags = enableAsynchronousDecompression);
    // With `slices`: no more slices of the current picture follow.
    // Asynchronous like decodeFrame.
    void endPicture();
    // The stream ended: the current picture ends, and the decoder gives out
    // through the callback every picture it still holds back (reordering).
    // Decoding may go on afterwards from the next IDR. Asynchronous like
    // decodeFrame.
    void flush();
    // Waits until every queued unit has been decoded and its callbacks ran.
    void waitForAsynchronousFrames();
    // How long the oldest unit still queued has waited for the decoder (zero
    // when none waits): how far the decoder is behind what it was given.
    std::chrono::steady_clock::duration waitingFor() const;
    // Drops the queued pictures the decoder has not begun, all their slices;
    // the one it is at ends whole. Returns how many were dropped.
    std::size_t dropWaitingPictures();
    // Waits as above, then does what flush() does, on the calling thread.
    // Does nothing from inside a callback.
    void finishDelayedFrames();
    void invalidate();
    bool isValid() const;

    const media::FormatDescriptionRef& formatDescription() const { return format_; }
    const ImageBufferAttributes& attributes() const { return attributes_; }

    struct Engine;

private:
    DecompressionSession(media::FormatDescriptionRef format, ImageBufferAttributes attributes,
                         std::shared_ptr<Engine> engine);
    media::FormatDescriptionRef format_;
    ImageBufferAttributes attributes_;
    std::shared_ptr<Engine> engine_;
};

}  // namespace velorin::codec
