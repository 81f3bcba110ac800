// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/DecompressionSession.h"

#include <pthread.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include "platform/codec/BgraConversion.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/codec/H264ClosingSlice.h"
#include "platform/codec/H264FormatDescription.h"
#include "platform/codec/MacroblockSamples.h"
#include "platform/log/Log.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin::codec {

namespace {

constexpr std::size_t kSparePackets = 8;

std::string errorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

}  // namespace

struct DecompressionSession::Engine {
    OutputCallback callback;
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    std::shared_ptr<media::PixelBufferPool> pool;
    std::mutex codecMutex;  // one unit through the decoder at a time, and guards the slice state
    bool slices = false;    // samples are slices as they come (the decoder takes chunks)

    // The slice state (see decodeSlices).
    bool open = false;              // a picture has begun and not yet ended
    bool firstAlone = false;        // its first sample went to the decoder alone, at once
    std::size_t samples = 0;        // of the open picture
    bool firstSliceAtOnce = true;   // the last picture was of one slice
    AVPacket* firstPacket = nullptr;  // the open picture's first sample, when it went alone
    std::vector<AVPacket*> current;  // the open picture's samples kept until it ends
    std::vector<std::span<const uint8_t>> wholeParts;  // current's bytes, for one packet
    std::size_t currentBytes = 0;
    bool currentTooLarge = false;
    // The pictures whose first slice went alone though more followed: when
    // that slice ended, the decoder concealed the rest of the picture and
    // marked it so, and the rest then replaced what it concealed. Each by
    // the positions of its two packets: a picture carries the one that began
    // it, or, when the decoder holds no picture back, the one it came out
    // with. Bounded: a picture that never comes out is forgotten.
    static constexpr std::size_t kMaxConcealedEarly = 16;
    std::vector<std::pair<int64_t, int64_t>> concealedEarly;
    // Whether the decoder is inside a picture it took in chunks: after each
    // chunk, whether its last macroblock row was drawn (bottomReached, told
    // by the decoder's band callback).
    bool chunkOpen = false;
    bool bottomReached = false;
    // Writes the slice that ends a picture the decoder was left inside of
    // (see closeChunks); none when the format's parameter sets do not parse.
    std::optional<H264ClosingSlice> closing;
    std::vector<uint8_t> closingBytes;
    H264ClosingSlice::Macroblock closingSamples;
    // The picture buffer the decoder took last: the open picture's.
    const AVFrame* newestPicture = nullptr;
    // An access unit delimiter alone, behind a length prefix of the
    // format's size: given whole, it leaves a picture that the decoder took
    // in chunks and never finished (see closeChunks).
    AVPacket* chunksEnd = nullptr;
    int64_t position = 0;  // numbers the packets

    // A queued sample; no packet: the end of the current picture, or with
    // endsStream the end of the stream.
    struct Item {
        AVPacket* packet = nullptr;
        bool beginsPicture = false;
        bool endsStream = false;
    };
    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::deque<Item> queue;
    std::vector<AVPacket*> spare;
    bool busy = false;
    std::atomic<bool> invalidated{false};
    std::atomic<int32_t> timescale{0};  // of the first timed unit
    std::thread worker;
    std::once_flag stopped;

    ~Engine() {
        for (Item& i : queue) av_packet_free(&i.packet);
        for (AVPacket* p : spare) av_packet_free(&p);
        for (AVPacket* p : current) av_packet_free(&p);
        av_packet_free(&firstPacket);
        av_packet_free(&chunksEnd);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }

    bool onWorker() const { return worker.get_id() == std::this_thread::get_id(); }

    void emit(CodecStatus status, const media::PixelBufferRef& buffer, media::Time pts, media::Time duration) {
        if (!invalidated.load() && callback) callback(status, buffer, pts, duration);
    }

    // A packet holding a copy of `unit`; reuses the memory of spent packets.
    AVPacket* makePacket(std::span<const std::span<const uint8_t>> parts, std::size_t size,
                         const media::SampleTimingInfo& timing) {
        AVPacket* packet = nullptr;
        {
            std::lock_guard lock(mutex);
            if (!spare.empty()) {
                packet = spare.back();
                spare.pop_back();
            }
            if (timing.presentationTimeStamp.isValid() && timescale.load() == 0)
                timescale.store(timing.presentationTimeStamp.timescale);
        }
        if (!packet && !(packet = av_packet_alloc())) return nullptr;
        const std::size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
        if (!packet->buf || static_cast<std::size_t>(packet->buf->size) < needed) {
            av_buffer_unref(&packet->buf);
            packet->buf = av_buffer_alloc(needed);
            if (!packet->buf) {
                av_packet_free(&packet);
                return nullptr;
            }
        }
        packet->data = packet->buf->data;
        packet->size = static_cast<int>(size);
        std::size_t at = 0;
        for (const auto& part : parts) {
            if (part.empty()) continue;
            std::memcpy(packet->data + at, part.data(), part.size());
            at += part.size();
        }
        std::memset(packet->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        packet->flags = 0;
        packet->pts = AV_NOPTS_VALUE;
        packet->dts = AV_NOPTS_VALUE;
        packet->duration = 0;
        packet->pos = -1;
        const int32_t scale = timescale.load();
        if (scale > 0 && timing.presentationTimeStamp.isValid())
            packet->pts = timing.presentationTimeStamp.convertScale(scale).value;
        if (scale > 0 && timing.duration.isValid()) packet->duration = timing.duration.convertScale(scale).value;
        return packet;
    }

    void recycle(AVPacket* packet) {
        if (packet->buf && av_buffer_is_writable(packet->buf)) {
            std::lock_guard lock(mutex);
            if (spare.size() < kSparePackets) {
                spare.push_back(packet);
                return;
            }
        }
        av_packet_free(&packet);
    }

    media::Time timeOf(int64_t value) const {
        const int32_t scale = timescale.load();
        if (value == AV_NOPTS_VALUE || scale <= 0) return media::Time::invalid();
        return media::Time::make(value, scale);
    }

    // Whether the picture that carries `position` had its first slice
    // decoded alone before the rest; forgets it.
    bool takeConcealedEarly(int64_t position) {
        const auto found = std::find_if(concealedEarly.begin(), concealedEarly.end(),
                                        [&](const auto& p) { return p.first == position || p.second == position; });
        if (found == concealedEarly.end()) return false;
        concealedEarly.erase(found);
        return true;
    }

    void deliver(const AVFrame& picture) {
        const int concealment = takeConcealedEarly(picture.pkt_pos) ? FF_DECODE_ERROR_CONCEALMENT_ACTIVE : 0;
        if ((picture.flags & AV_FRAME_FLAG_CORRUPT) || (picture.decode_error_flags & ~concealment)) {
            log::error("H.264 picture dropped: damaged by corrupt input");
            emit(CodecStatus::badData, nullptr, media::Time::invalid(), media::Time::invalid());
            return;
        }
        if (picture.width != pool->layout().width || picture.height != pool->layout().height) {
            log::error("H.264 picture dropped: " + std::to_string(picture.width) + "x" +
                       std::to_string(picture.height) + " does not match the session's size");
            emit(CodecStatus::unsupportedDataFormat, nullptr, media::Time::invalid(), media::Time::invalid());
            return;
        }
        media::Status poolStatus = media::Status::success;
        media::PixelBufferRef buffer = pool->createPixelBuffer(0, &poolStatus);
        if (!buffer) {
            log::error("H.264 picture dropped: no pixel buffer (" + std::to_string(media::code(poolStatus)) + ")");
            emit(CodecStatus::allocationFailed, nullptr, media::Time::invalid(), media::Time::invalid());
            return;
        }
        const CodecStatus converted = convertToBGRA(picture, *buffer);
        if (converted != CodecStatus::success) {
            log::error("H.264 picture dropped: cannot convert pixel format " + std::to_string(picture.format));
            emit(converted, nullptr, media::Time::invalid(), media::Time::invalid());
            return;
        }
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
        const int64_t duration = picture.duration;
#else
        const int64_t duration = picture.pkt_duration;
#endif
        emit(CodecStatus::success, buffer, timeOf(picture.pts), duration > 0 ? timeOf(duration) : media::Time::invalid());
    }

    // One packet through the decoder, or with none the end of the stream.
    void decode(AVPacket* packet) {
        std::lock_guard lock(codecMutex);
        if (packet)
            send(packet);
        else
            drain();
    }

    // The end of the stream (codecMutex held): the open picture ends, every
    // picture the decoder holds back comes out, and it is ready for the next
    // stream.
    void drain() {
        if (open) endCurrent();
        send(nullptr);
        flushDecoder();
    }

    void flushDecoder() {
        avcodec_flush_buffers(context);
        concealedEarly.clear();
        chunkOpen = false;
        newestPicture = nullptr;
    }

    // A queued item in slice mode: a sample, or (none) the picture's end.
    // True when the packet was kept with its picture.
    //
    // While the stream's pictures are of one slice, a picture's first slice
    // goes to the decoder alone, at once, as a chunk: when it holds the
    // picture's last macroblock, the decoder gives the picture out with it
    // (or, for a stream that reorders, when its turn comes). The rest of
    // such a picture, and every picture while pictures are of several
    // slices, is kept until the picture is known to be complete (the next
    // picture begins, or the stream ends) and then goes in one piece: the
    // rest as the chunk that completes the picture, a whole picture as one
    // packet. Every slice is decoded once. A picture of several slices
    // decoded slice by slice would cost a pass of the decoder's error
    // concealment over the rest of the picture after each slice, and hide
    // slices that went missing; decoded whole, one pass conceals what is
    // missing and marks it.
    bool decodeSlices(AVPacket* packet, bool beginsPicture) {
        std::lock_guard lock(codecMutex);
        if ((beginsPicture || !packet) && open) endCurrent();
        if (!packet) return false;
        if (!open) {
            open = true;
            samples = 0;
            firstAlone = firstSliceAtOnce;
        }
        const bool alone = firstAlone && samples == 0;
        ++samples;
        if (!alone) {
            keep(packet);
            return true;
        }
        sendChunk(packet);
        firstPacket = packet;  // kept until the picture ends, to end it should it stay unfinished
        return true;
    }

    void sendChunk(AVPacket* packet) {
        context->flags2 |= AV_CODEC_FLAG2_CHUNKS;
        bottomReached = false;
        send(packet);
        context->flags2 &= ~AV_CODEC_FLAG2_CHUNKS;
        chunkOpen = !bottomReached;
    }

    // The decoder's band callback: the rows from `y` on, `height` of them,
    // are done. The picture's last row reaches the (cropped) bottom.
    static void bandDone(AVCodecContext* c, const AVFrame*, int*, int y, int, int height) {
        if (y + height >= c->height) static_cast<Engine*>(c->opaque)->bottomReached = true;
    }

    static int takeBuffer(AVCodecContext* c, AVFrame* picture, int flags) {
        const int taken = avcodec_default_get_buffer2(c, picture, flags);
        if (taken == 0) static_cast<Engine*>(c->opaque)->newestPicture = picture;
        return taken;
    }

    // Takes the packet: kept with its picture, or spent once the picture
    // outgrew its bound.
    void keep(AVPacket* packet) {
        if (currentTooLarge || currentBytes + static_cast<std::size_t>(packet->size) > kMaxHeldBytes) {
            currentTooLarge = true;
            recycle(packet);
            return;
        }
        currentBytes += static_cast<std::size_t>(packet->size);
        current.push_back(packet);
    }

    void forgetCurrent() {
        for (AVPacket* p : current) recycle(p);
        current.clear();
        currentBytes = 0;
        currentTooLarge = false;
    }

    // The open picture ends: its kept samples go to the decoder in one
    // piece, after its first slice or as a whole picture. The decoder ends
    // the picture, concealing what is missing should slices have been lost.
    // A picture of one slice has the next one's first slice tried alone.
    void endCurrent() {
        open = false;
        firstSliceAtOnce = samples == 1;
        if (!current.empty() || currentTooLarge) decodeKept();
        if (firstAlone && chunkOpen) closeChunks();
        if (firstPacket) {
            recycle(firstPacket);
            firstPacket = nullptr;
        }
    }

    // A picture taken in chunks stays open in the decoder until its last
    // macroblock comes. At the end of each chunk the decoder conceals what
    // the picture still lacks; one whose last slices were lost or damaged
    // then gets the slice that ends it, its one block what was concealed
    // there. The decoder finishes the picture, marked damaged, keeps it as
    // the reference the pictures after it need and gives out the picture it
    // held back for it: as with a damaged picture given whole. (A reference
    // slice goes with every new picture discarded: should the decoder have
    // finished the picture after all, the slice would begin one of its own.)
    // Failing that, a packet given whole leaves whatever picture is open, as
    // every whole picture does when it begins (one with no slice in it is
    // skipped quietly); the decoder loses the unfinished picture and the one
    // it held back for it.
    void closeChunks() {
        AVPacket* packet = nullptr;
        if (closing && firstPacket) {
            // Its block holds what the decoder concealed there (mid-grey
            // when the picture's buffer is not at hand).
            if (!newestPicture || !readLastMacroblock(*newestPicture, closing->sequence(), closingSamples))
                log::info("H.264 picture ends with a mid-grey block: its buffer is not at hand");
            const std::span<const uint8_t> first{firstPacket->data, static_cast<std::size_t>(firstPacket->size)};
            if (closing->write(first, closingSamples, closingBytes)) {
                const std::span<const uint8_t> parts[] = {closingBytes};
                packet = makePacket(parts, closingBytes.size(), {});
            }
        }
        const AVDiscard skip = context->skip_frame;
        if (packet) {
            if (closing->reference(closingBytes)) context->skip_frame = AVDISCARD_ALL;
            // Concealed once, as the picture given whole is: again with the
            // closing slice, an IDR picture would lose the picture before it
            // that the first pass drew on.
            const int concealment = context->error_concealment;
            context->error_concealment = 0;
            sendChunk(packet);
            context->error_concealment = concealment;
            context->skip_frame = skip;
            recycle(packet);
        }
        if (chunkOpen) {
            context->skip_frame = AVDISCARD_NONREF;
            send(chunksEnd);
            context->skip_frame = skip;
        }
        chunkOpen = false;
    }

    void decodeKept() {
        AVPacket* whole = nullptr;
        if (!currentTooLarge) {
            wholeParts.clear();  // kept for the next picture: no allocation in a steady stream
            for (AVPacket* p : current) wholeParts.emplace_back(p->data, static_cast<std::size_t>(p->size));
            whole = makePacket(wholeParts, currentBytes, {});
            if (whole) {
                whole->pts = current.front()->pts;
                whole->duration = current.front()->duration;
            }
        }
        const bool tooLarge = currentTooLarge;
        forgetCurrent();
        if (!whole) {
            // Too large to keep: the decoder starts afresh at the next IDR.
            log::error(tooLarge ? "H.264 picture dropped: more than " + std::to_string(kMaxHeldBytes >> 20) + " MiB"
                                : std::string("H.264 picture dropped: no memory"));
            emit(CodecStatus::badData, nullptr, media::Time::invalid(), media::Time::invalid());
            flushDecoder();
            return;
        }
        if (firstAlone) {
            if (concealedEarly.size() == kMaxConcealedEarly) concealedEarly.erase(concealedEarly.begin());
            concealedEarly.emplace_back(firstPacket ? firstPacket->pos : -1, position);  // the rest's, as send() numbers it
            sendChunk(whole);
        } else {
            send(whole);
        }
        recycle(whole);
    }

    // Sends one packet (none: the end of the stream) and gives out every
    // picture that the decoder finished.
    void send(AVPacket* packet) {
        if (packet) packet->pos = position++;
        const int sent = avcodec_send_packet(context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
            log::error("H.264 unit dropped: " + errorText(sent));
            emit(CodecStatus::badData, nullptr, media::Time::invalid(), media::Time::invalid());
        }
        for (;;) {
            const int received = avcodec_receive_frame(context, frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                log::error("H.264 decoder failed: " + errorText(received));
                emit(CodecStatus::decoderMalfunction, nullptr, media::Time::invalid(), media::Time::invalid());
                break;
            }
            deliver(*frame);
            av_frame_unref(frame);
        }
    }

    // One queued item through the decoder; the packet is spent after.
    void take(const Item& item) {
        if (item.endsStream) {
            decode(nullptr);
            return;
        }
        if (slices) {
            if (decodeSlices(item.packet, item.beginsPicture)) return;
        } else {
            decode(item.packet);
        }
        if (item.packet) recycle(item.packet);
    }

    CodecStatus enqueue(const Item& item, bool asynchronous);

    void run() {
        pthread_setname_np(pthread_self(), "h264-decode");
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return invalidated.load() || !queue.empty(); });
                if (invalidated.load()) return;
                item = queue.front();
                queue.pop_front();
                busy = true;
            }
            changed.notify_all();
            take(item);
            {
                std::lock_guard lock(mutex);
                busy = false;
            }
            changed.notify_all();
        }
    }
};

std::unique_ptr<DecompressionSession> DecompressionSession::create(const media::FormatDescriptionRef& format,
                                                                   const ImageBufferAttributes& attributes,
                                                                   OutputCallback callback, CodecStatus* status,
                                                                   const Properties& properties) {
    auto failWith = [status](CodecStatus s) -> std::unique_ptr<DecompressionSession> {
        if (status) *status = s;
        return nullptr;
    };
    if (!format || format->codecType() != media::codec::h264) return failWith(CodecStatus::invalidFormatDescription);
    const std::any extension = format->extension(kAvcCExtension);
    const auto* record = std::any_cast<std::vector<uint8_t>>(&extension);
    if (!record || record->empty()) return failWith(CodecStatus::invalidFormatDescription);
    if (attributes.pixelFormat != media::PixelFormat::BGRA) return failWith(CodecStatus::parameterError);

    ImageBufferAttributes resolved = attributes;
    if (resolved.width <= 0 || resolved.height <= 0) {
        resolved.width = format->width();
        resolved.height = format->height();
    }
    if (resolved.width <= 0 || resolved.height <= 0 || resolved.width > kMaxH264Dimension ||
        resolved.height > kMaxH264Dimension)
        return failWith(CodecStatus::parameterError);

    installFFmpegLogBridge();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return failWith(CodecStatus::decoderNotAvailable);

    auto engine = std::make_shared<Engine>();
    engine->callback = std::move(callback);
    engine->context = avcodec_alloc_context3(codec);
    engine->frame = av_frame_alloc();
    engine->pool = media::PixelBufferPool::create({resolved.width, resolved.height, media::PixelFormat::BGRA});
    if (!engine->context || !engine->frame || !engine->pool) return failWith(CodecStatus::allocationFailed);

    AVCodecContext* context = engine->context;
    context->extradata = static_cast<uint8_t*>(av_mallocz(record->size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return failWith(CodecStatus::allocationFailed);
    std::memcpy(context->extradata, record->data(), record->size());
    context->extradata_size = static_cast<int>(record->size());
    context->thread_count = properties.threadCount > 0 ? properties.threadCount : 1;
    context->thread_type = FF_THREAD_SLICE;
    if (properties.realTime) context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    engine->slices = properties.slices;
    if (engine->slices) {
        // The length prefix of the delimiter, of the size the avcC record gives.
        const std::size_t lengthSize = record->size() > 4 ? (static_cast<std::size_t>((*record)[4]) & 3) + 1 : 4;
        uint8_t delimiter[6] = {};
        delimiter[lengthSize - 1] = 2;
        delimiter[lengthSize] = 0x09;
        delimiter[lengthSize + 1] = 0xF0;
        const std::span<const uint8_t> parts[] = {{delimiter, lengthSize + 2}};
        engine->chunksEnd = engine->makePacket(parts, lengthSize + 2, {});
        if (!engine->chunksEnd) return failWith(CodecStatus::allocationFailed);
        engine->closing = H264ClosingSlice::fromAvcC(*record);
        // The decoder conceals the rest of a picture after a first slice
        // given alone; its concealment writes 8-bit 4:2:0 blocks, and with
        // other layouts spoils the slice itself. There a stream's first
        // picture waits to be whole, until it shows pictures of one slice.
        if (engine->closing) {
            const H264SequenceParameterSet& sps = engine->closing->sequence();
            engine->firstSliceAtOnce = sps.chromaArrayType() <= 1 && sps.bitDepthLuma == 8 && sps.bitDepthChroma == 8;
        }
        // They tell after each chunk whether the decoder reached the
        // picture's end, and which buffer holds the picture.
        context->opaque = engine.get();
        context->draw_horiz_band = &Engine::bandDone;
        context->get_buffer2 = &Engine::takeBuffer;
    }
    // Each sample is decoded as a whole picture and leaves at once. Pictures
    // not yet recovered (no IDR seen) are not output.
    context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    const int opened = avcodec_open2(context, codec, nullptr);
    if (opened < 0) {
        log::error("H.264 decoder did not open: " + errorText(opened));
        return failWith(CodecStatus::invalidFormatDescription);
    }

    engine->worker = std::thread([engine] { engine->run(); });
    if (status) *status = CodecStatus::success;
    return std::unique_ptr<DecompressionSession>(new DecompressionSession(format, resolved, std::move(engine)));
}

DecompressionSession::DecompressionSession(media::FormatDescriptionRef format, ImageBufferAttributes attributes,
                                           std::shared_ptr<Engine> engine)
    : format_(std::move(format)), attributes_(attributes), engine_(std::move(engine)) {}

DecompressionSession::~DecompressionSession() { invalidate(); }

CodecStatus DecompressionSession::decodeFrame(std::span<const uint8_t> unit, const media::SampleTimingInfo& timing,
                                              uint32_t flags) {
    const std::span<const uint8_t> parts[] = {unit};
    return decodeFrame(parts, timing, flags);
}

CodecStatus DecompressionSession::decodeFrame(std::span<const std::span<const uint8_t>> parts,
                                              const media::SampleTimingInfo& timing, uint32_t flags) {
    Engine& e = *engine_;
    if (e.invalidated.load()) return CodecStatus::invalidSession;
    constexpr std::size_t kLargest = static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE);
    std::size_t size = 0;
    for (const auto& part : parts) {
        if (part.size() > kLargest - size) return CodecStatus::parameterError;
        size += part.size();
    }
    if (size == 0) return CodecStatus::parameterError;
    AVPacket* packet = e.makePacket(parts, size, timing);
    if (!packet) return CodecStatus::allocationFailed;
    return e.enqueue({packet, (flags & beginsPicture) != 0}, (flags & enableAsynchronousDecompression) != 0);
}

CodecStatus DecompressionSession::Engine::enqueue(const Item& item, bool asynchronous) {
    Engine& e = *this;
    // From inside a callback the queue would wait on itself: decode in line.
    if (!asynchronous || e.onWorker()) {
        e.take(item);
        return CodecStatus::success;
    }
    {
        std::unique_lock lock(e.mutex);
        e.changed.wait(lock, [&] { return e.invalidated.load() || e.queue.size() < kMaxPendingUnits; });
        if (e.invalidated.load()) {
            AVPacket* packet = item.packet;
            av_packet_free(&packet);
            return CodecStatus::invalidSession;
        }
        e.queue.push_back(item);
    }
    e.changed.notify_all();
    return CodecStatus::success;
}

void DecompressionSession::endPicture() {
    if (engine_->slices && !engine_->invalidated.load()) engine_->enqueue({}, true);
}

void DecompressionSession::flush() {
    if (!engine_->invalidated.load()) engine_->enqueue({.endsStream = true}, true);
}

void DecompressionSession::waitForAsynchronousFrames() {
    Engine& e = *engine_;
    if (e.onWorker()) return;
    std::unique_lock lock(e.mutex);
    e.changed.wait(lock, [&] { return e.invalidated.load() || (e.queue.empty() && !e.busy); });
}

void DecompressionSession::invalidate() {
    Engine& e = *engine_;
    std::call_once(e.stopped, [&] {
        {
            std::lock_guard lock(e.mutex);
            e.invalidated.store(true);
            for (Engine::Item& i : e.queue) av_packet_free(&i.packet);
            e.queue.clear();
        }
        e.changed.notify_all();
        if (!e.worker.joinable()) return;
        if (e.onWorker())
            e.worker.detach();  // the worker holds the engine and ends after this callback
        else
            e.worker.join();
    });
}

void DecompressionSession::finishDelayedFrames() {
    Engine& e = *engine_;
    if (e.onWorker()) return;
    waitForAsynchronousFrames();
    if (!e.invalidated.load()) e.decode(nullptr);
}

bool DecompressionSession::isValid() const { return !engine_->invalidated.load(); }

}  // namespace velorin::codec
