// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/h264/WZH264Decoder.h"

#include <string>

#include "core/VideoDataExchangeCenter.h"
#include "platform/log/Log.h"
#include "sources/h264/RecoveryPoint.h"

namespace velorin {

namespace {

// Feeds H.264 units to a decompression session and passes the pictures on. decode() is the way in:
// it turns the prefix into a length, lets assembler_ place the unit, then stores a parameter set,
// gathers the unit or sends a slice through decodeSlice() and decodeUnit(). The parameter sets
// must be in place before an IDR's first slice, since initial() builds the session from them
// there. keepPace() sets dropping_, which decides whether slices go any further. Decoded pictures
// come back through didDecode() on the session's thread and leave by output().
void trimTo(std::vector<uint8_t>& bytes, int64_t size) {
    if (size >= 0 && static_cast<uint64_t>(size) < bytes.size()) bytes.resize(static_cast<std::size_t>(size));
}

}  // namespace

std::unique_ptr<WZH264Decoder> WZH264Decoder::initWithChannel(ChannelRef channel) {
    return std::make_unique<WZH264Decoder>(std::move(channel));
}

WZH264Decoder::WZH264Decoder(ChannelRef channel) : channel_(std::move(channel)) {}

// Members are destroyed in reverse order, so imageDescription_, which the session's callback uses,
// would go before session_. stop() ends the session while everything the callback touches still
// exists.
WZH264Decoder::~WZH264Decoder() { stop(); }

void WZH264Decoder::decode(std::span<uint8_t> unit) {
    const std::size_t length = unit.size();
    if (length < 5) {
        log::error("QD [h264 decode] unit of " + std::to_string(length) + " bytes dropped");
        return;
    }
    // The length leaves out its own four bytes: a 260-byte unit gets 256, written 00 00 01 00.
    // initial() and holdsRecoveryPoint() both count on this 4-byte form.
    const uint32_t payload = static_cast<uint32_t>(length - 4);
    unit[0] = static_cast<uint8_t>(payload >> 24);
    unit[1] = static_cast<uint8_t>(payload >> 16);
    unit[2] = static_cast<uint8_t>(payload >> 8);
    unit[3] = static_cast<uint8_t>(payload);
    // A unit whose header breaks H.264's rules is damaged: its forbidden
    // bit set, or a delimiter, SEI, end of sequence or stream or filler
    // marked as a reference. Taken for what its type says, it could end a
    // picture in mid-slices or replace a parameter set.
    const uint8_t header = unit[4];
    const int kind = header & 0x1F;
    // For example, an SEI with header 0x26 has a reference bit set and is dropped, while 0x06
    // passes. The test comes before place(), so a damaged unit cannot change what the assembler
    // knows of the current picture.
    if ((header & 0x80) != 0 || ((header & 0x60) != 0 && (kind == 6 || (kind >= 9 && kind <= 12)))) {
        log::info("QD [h264 decode] damaged unit dropped (header " + std::to_string(header) + ")");
        return;
    }
    const AccessUnitAssembler::Placement placement = assembler_.place(unit.subspan(4));
    if (placement.orphan) {
        log::info("QD [h264 decode] slice of a picture already ended dropped");
        return;
    }
    // A delimiter, SEI or parameter set came after the picture's slices.
    if (placement.endsPicture && session_) session_->endPicture();
    if (kind >= 1 && kind <= 5) {
        // dropping_ changes only here, at a first slice, so a picture's later slices share its
        // fate. The gathered units are passed along because a recovery point is announced in an
        // SEI ahead of the slice.
        if (placement.firstSlice) keepPace(kind == 5, assembler_.take(unit).gathered);
        if (dropping_) {
            (void)assembler_.take(unit);  // the units gathered before it go with it
            return;
        }
    }
    switch (kind) {
    // Storing a set does not touch a running session: initial() compares the sets at the next IDR
    // and replaces the session if they differ.
    case 7:
        sps_.assign(unit.begin() + 4, unit.end());
        assembler_.useParameterSet(sps_);
        break;
    case 8:
        pps_.assign(unit.begin() + 4, unit.end());
        assembler_.useParameterSet(pps_);
        break;
    case 5:
        // Later slices of the same IDR skip this, so the session cannot be replaced in the middle
        // of a picture.
        if (placement.firstSlice) initial();
        decodeSlice(unit, placement, true);
        break;
    case 1:
    case 2:
    case 3:
    case 4:
        if (session_) decodeSlice(unit, placement, false);
        break;
    default:
        // Without a session nothing is gathered and nothing is logged, so units do not pile up
        // before the first IDR.
        if (session_ && !assembler_.gather(unit))
            log::error("H.264 units dropped: more than " + std::to_string(AccessUnitAssembler::kMaxBytes >> 20) +
                       " MiB before a slice");
        break;
    }
}

void WZH264Decoder::flush() {
    assembler_.finish();
    if (session_) session_->flush();
}

void WZH264Decoder::decodeSlice(std::span<const uint8_t> unit, const AccessUnitAssembler::Placement& placement,
                                bool idr) {
    if (!session_) {
        // Reached when initial() left no session behind. Logging at the first slice only gives one
        // line for each such IDR picture, however many slices it has.
        if (idr && placement.firstSlice)
            log::error("QD [h264 decode] decode error:" +
                       std::to_string(codec::code(codec::CodecStatus::invalidSession)));
        return;
    }
    // The slice goes to the session as it is, behind the units placed
    // before it, without a copy of its own.
    decodeUnit(assembler_.take(unit), placement);
}

void WZH264Decoder::keepPace(bool idr, std::span<const uint8_t> gathered) {
    const bool startsAnew = idr || holdsRecoveryPoint(gathered);
    if (dropping_) {
        if (!startsAnew) {
            ++droppedInStretch_;
            ++droppedPictures_;
            return;
        }
        dropping_ = false;
        log::info("QD [h264 decode] decoding again from a picture it can start from; " +
                  std::to_string(droppedInStretch_) + " pictures were dropped");
        return;
    }
    // A picture that decoding can start from is let through even when the decoder is late, since
    // dropping it would prolong the gap until the next such picture.
    if (startsAnew || !session_) return;
    const auto behind = session_->waitingFor();
    // The bound itself is still accepted: with 300 ms set, a wait of 300 ms goes on and a longer
    // one starts a stretch.
    if (behind <= mostBehind_) return;
    dropping_ = true;
    // The pictures waiting for the decoder are as late: they go too. What
    // the session holds back comes out; it then starts afresh, as on a new
    // stream.
    droppedInStretch_ = 1 + session_->dropWaitingPictures();
    droppedPictures_ += droppedInStretch_;
    session_->flush();
    log::error("QD [h264 decode] the decoder is " +
               std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(behind).count()) +
               " ms behind the phone: its pictures are dropped until one it can start from");
}

void WZH264Decoder::setSpsBytes(std::span<const uint8_t> bytes) {
    sps_.assign(bytes.begin(), bytes.end());
    assembler_.useParameterSet(sps_);
}
void WZH264Decoder::setSpsSize(int64_t size) {
    // A 20-byte set trimmed to 12 keeps its first 12 bytes; a size of 25 or a negative one changes
    // nothing. The assembler was given the untrimmed bytes before, so it has to be given the set
    // again.
    trimTo(sps_, size);
    assembler_.useParameterSet(sps_);
}
void WZH264Decoder::setPpsBytes(std::span<const uint8_t> bytes) {
    pps_.assign(bytes.begin(), bytes.end());
    assembler_.useParameterSet(pps_);
}
void WZH264Decoder::setPpsSize(int64_t size) {
    trimTo(pps_, size);
    assembler_.useParameterSet(pps_);
}

void WZH264Decoder::initial() {
    const std::span<const uint8_t> sets[] = {sps_, pps_};
    codec::CodecStatus status = codec::CodecStatus::success;
    auto description = codec::createH264FormatDescription(sets, 4, &status);
    // Leaving here or at the size test below keeps the previous session and description, so an
    // unusable pair of sets does not end a session that is running.
    if (!description) {
        log::error("QD [h264 decode] get format description error:" + std::to_string(codec::code(status)));
        return;
    }
    const codec::VideoDimensions size = codec::videoDimensions(description);
    if (size.width <= 0 || size.height <= 0) return;
    // The session goes on while the size and the parameter sets hold; an
    // encoder that restarts with other settings at the same size gets a
    // session of its own as well.
    const bool resized = !formatDescription_ || size != dimensions_;
    if (!resized && codec::sameParameterSets(formatDescription_, description)) return;
    // The old session's pictures, those it holds back too, reach the exchange first.
    if (session_) session_->finishDelayedFrames();
    if (auto delegate = delegate_.lock(); delegate && resized) delegate->h264DecoderDimensionsChanged(size);
    // Must come before setFormatDescription(), because createDecodeSession() takes the output size
    // from dimensions_.
    dimensions_ = size;
    setFormatDescription(std::move(description));
}

void WZH264Decoder::setFormatDescription(media::FormatDescriptionRef formatDescription) {
    formatDescription_ = std::move(formatDescription);
    createDecodeSession();
}

void WZH264Decoder::createDecodeSession() {
    if (session_) {
        session_->invalidate();
        session_.reset();
    }
    codec::DecompressionSession::ImageBufferAttributes attributes;
    attributes.pixelFormat = media::PixelFormat::BGRA;
    attributes.width = dimensions_.width;
    attributes.height = dimensions_.height;
    codec::DecompressionProperties properties;
    properties.threadCount = 1;
    properties.realTime = true;
    properties.slices = true;
    codec::CodecStatus status = codec::CodecStatus::success;
    // The callback keeps a bare pointer to this decoder, so the session must not outlive it;
    // stop() and the replacement above both invalidate the session before releasing it.
    session_ = codec::DecompressionSession::create(
        formatDescription_, attributes,
        [this](codec::CodecStatus s, const media::PixelBufferRef& buffer, media::Time pts, media::Time duration) {
            didDecode(s, buffer, pts, duration);
        },
        &status, properties);
    if (status != codec::CodecStatus::success)
        log::error("QD [h264 decode] initial decoder error:" + std::to_string(codec::code(status)));
}

void WZH264Decoder::decodeUnit(const AccessUnitAssembler::Sample& picture,
                               const AccessUnitAssembler::Placement& placement) {
    if (!session_) {
        log::error("QD [h264 decode] decode error:" + std::to_string(codec::code(codec::CodecStatus::invalidSession)));
        return;
    }
    // Two spans in stream order, gathered units first, spare joining them in one buffer. The
    // resulting picture does not come back from this call but later through didDecode().
    const std::span<const uint8_t> parts[] = {picture.gathered, picture.last};
    using Session = codec::DecompressionSession;
    const uint32_t flags = Session::enableAsynchronousDecompression |
                           (placement.firstSlice ? Session::beginsPicture : 0u) |
                           (placement.otherPicture ? Session::mayBeginPicture : 0u) |
                           (placement.unreadable ? Session::alone : 0u);
    const codec::CodecStatus status = session_->decodeFrame(parts, {}, flags);
    if (status != codec::CodecStatus::success)
        log::error("QD [h264 decode] decode error:" + std::to_string(codec::code(status)));
}

void WZH264Decoder::didDecode(codec::CodecStatus, const media::PixelBufferRef& imageBuffer, media::Time pts,
                              media::Time duration) {
    if (!imageBuffer) return;
    // The description is rebuilt only when the width or height changes. Pixel format is not
    // compared, as each session is created asking for BGRA.
    if (!imageDescription_ || imageDescription_->width() != imageBuffer->width() ||
        imageDescription_->height() != imageBuffer->height())
        imageDescription_ = media::FormatDescription::forPixelFormat(imageBuffer->format(), imageBuffer->width(),
                                                                     imageBuffer->height());
    if (!imageDescription_) {
        log::error("QD [h264 decode] create video description for imageBuffer error:" +
                   std::to_string(media::code(media::Status::invalidArgument)));
        return;
    }
    const media::SampleTimingInfo timing{duration, pts, media::Time::invalid()};
    auto sample = media::SampleBuffer::createForImageBuffer(imageBuffer, timing, imageDescription_);
    if (!sample) {
        log::error("QD [h264 decode] create sampleBuffer for imageBuffer error:" +
                   std::to_string(media::code(media::Status::allocationFailed)));
        return;
    }
    sample->setAttachment(codec::kSampleAttachmentDisplayImmediately, true);
    output(sample);
}

void WZH264Decoder::waitForDecodedUnits() {
    if (session_) session_->waitForAsynchronousFrames();
}

void WZH264Decoder::waitForAsynchronousFrames() {
    // Comes before the wait: pictures held back for reordering are released by the flush, and
    // waiting alone would leave them in the session.
    flush();
    if (session_) session_->waitForAsynchronousFrames();
}

void WZH264Decoder::stop() {
    assembler_.reset();
    if (session_) {
        session_->invalidate();
        session_.reset();
    }
    // With the description gone, the next IDR cannot match it in initial() and so opens a new
    // session, even with the same parameter sets, which are kept.
    formatDescription_.reset();
}

void WZH264Decoder::output(const media::SampleBufferRef& sampleBuffer) {
    VideoDataExchangeCenter::shareVideoDataExchangeCenter().putSampleBuffer(channel_, sampleBuffer);
}

}  // namespace velorin
