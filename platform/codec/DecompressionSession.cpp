// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/DecompressionSession.h"

#include <pthread.h>

#include <any>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
}

#include "platform/codec/BgraConversion.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/codec/H264FormatDescription.h"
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
    std::mutex codecMutex;  // one unit through the decoder at a time

    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::deque<AVPacket*> queue;
    std::vector<AVPacket*> spare;
    bool busy = false;
    std::atomic<bool> invalidated{false};
    std::atomic<int32_t> timescale{0};  // of the first timed unit
    std::thread worker;
    std::once_flag stopped;

    ~Engine() {
        for (AVPacket* p : queue) av_packet_free(&p);
        for (AVPacket* p : spare) av_packet_free(&p);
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

    void deliver(const AVFrame& picture) {
        if ((picture.flags & AV_FRAME_FLAG_CORRUPT) || picture.decode_error_flags) {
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

    // One packet through the decoder, or with none the end of the stream:
    // every picture it holds back comes out.
    void decode(AVPacket* packet) {
        std::lock_guard lock(codecMutex);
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
        if (!packet) avcodec_flush_buffers(context);  // ready for the next stream
    }

    void run() {
        pthread_setname_np(pthread_self(), "h264-decode");
        for (;;) {
            AVPacket* packet = nullptr;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return invalidated.load() || !queue.empty(); });
                if (invalidated.load()) return;
                packet = queue.front();
                queue.pop_front();
                busy = true;
            }
            changed.notify_all();
            decode(packet);
            recycle(packet);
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
    // From inside a callback the queue would wait on itself: decode in line.
    if (!(flags & enableAsynchronousDecompression) || e.onWorker()) {
        e.decode(packet);
        e.recycle(packet);
        return CodecStatus::success;
    }
    {
        std::unique_lock lock(e.mutex);
        e.changed.wait(lock, [&] { return e.invalidated.load() || e.queue.size() < kMaxPendingUnits; });
        if (e.invalidated.load()) {
            av_packet_free(&packet);
            return CodecStatus::invalidSession;
        }
        e.queue.push_back(packet);
    }
    e.changed.notify_all();
    return CodecStatus::success;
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
            for (AVPacket* p : e.queue) av_packet_free(&p);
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
