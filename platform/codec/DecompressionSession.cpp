// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/DecompressionSession.h"

#include <pthread.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/FFmpegDecoder.h"
#include "platform/codec/H264FormatDescription.h"
#include "platform/codec/PacketPool.h"
#include "platform/codec/PictureCloser.h"
#include "platform/codec/PictureDelivery.h"
#include "platform/codec/SliceGatherer.h"
#include "platform/log/Log.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin::codec {

// Copies H.264 samples into packets, queues them for one worker thread and passes them to the
// decoder, which hands its pictures to the delivery and so to the callback. Whole pictures go
// straight to the decoder, slices through the gatherer. The queue and its counters are guarded by
// one mutex, the decoder and slice state by another, so callers can queue while a picture is being
// decoded. The invalidated flag stops queueing, waiting and the worker alike. The worker shares
// ownership of the engine, which can therefore outlive the session.
struct DecompressionSession::Engine {
    Engine(OutputCallback callback, std::shared_ptr<media::PixelBufferPool> pool)
        : delivery(std::move(callback), std::move(pool), packets, invalidated) {}

    ~Engine() {
        for (Item& i : queue) av_packet_free(&i.packet);
    }

    std::atomic<bool> invalidated{false};
    PacketPool packets;
    // Built with the packet pool and the invalidated flag, so both must stay declared above it;
    // the decoder below is built with the delivery in turn.
    PictureDelivery delivery;
    FFmpegDecoder decoder{delivery};
    std::mutex codecMutex;  // one unit through the decoder at a time, and guards the slice state
    bool slices = false;    // samples are slices as they come (the decoder takes chunks)
    // With slices: ending damaged pictures, and the gathering of slices.
    std::optional<PictureCloser> closer;
    // Built with the closer, so it stays declared after it and is destroyed first.
    std::optional<SliceGatherer> gatherer;

    // A queued sample; no packet: the end of the current picture, or with
    // endsStream the end of the stream.
    struct Item {
        // Owned by the item while it is queued; whoever takes the item out must recycle, free or
        // pass on the packet.
        AVPacket* packet = nullptr;
        bool beginsPicture = false;
        bool mayBeginPicture = false;
        bool alone = false;
        bool endsStream = false;
        std::chrono::steady_clock::time_point queued{};
    };
    mutable std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::deque<Item> queue;
    std::size_t queuedBytes = 0;  // of the packets in the queue
    // True from the moment the worker pops an item until it is decoded: an empty queue alone does
    // not mean that the work is done.
    bool busy = false;
    std::thread worker;
    std::once_flag stopped;

    bool onWorker() const { return worker.get_id() == std::this_thread::get_id(); }

    // One packet through the decoder, or with none the end of the stream.
    void decode(AVPacket* packet) {
        std::lock_guard lock(codecMutex);
        if (packet)
            decoder.send(packet);
        else
            drain();
    }

    // The end of the stream (codecMutex held): the open picture ends, every
    // picture the decoder holds back comes out, and it is ready for the next
    // stream.
    void drain() {
        // The gatherer has to finish its open picture while the decoder still accepts data. The
        // null packet then puts the decoder into draining, where it refuses further packets until
        // it is flushed.
        if (gatherer) gatherer->end();
        decoder.send(nullptr);
        decoder.flush();
    }

    // One queued item through the decoder; the packet is spent after.
    void take(const Item& item) {
        if (item.endsStream) {
            decode(nullptr);
            return;
        }
        if (slices) {
            std::lock_guard lock(codecMutex);
            // True means that the packet stays with the gatherer, so it must not be recycled here.
            // A null packet is the picture's end, as queued by endPicture.
            if (gatherer->take(item.packet, item.beginsPicture, item.mayBeginPicture)) return;
        } else {
            // The packet is not null here, since endPicture queues its marker only with slices; a
            // null one would drain the decoder.
            decode(item.packet);
        }
        if (item.packet) packets.recycle(item.packet);
    }

    CodecStatus enqueue(const Item& item, bool asynchronous);

    // Slices taken from the queue behind the one in hand (used by the worker).
    std::vector<AVPacket*> following;
    std::vector<std::span<const uint8_t>> followingParts;

    // One packet of `first` and the following slices; they are spent. Should
    // memory run out, `first` alone, the others dropped.
    AVPacket* joined(AVPacket* first) {
        followingParts.clear();
        std::size_t size = 0;
        followingParts.emplace_back(first->data, static_cast<std::size_t>(first->size));
        for (AVPacket* p : following) followingParts.emplace_back(p->data, static_cast<std::size_t>(p->size));
        for (const auto& part : followingParts) size += part.size();
        // The packet's size is an int and the buffer needs padding behind the data, hence the
        // upper bound. Beyond it the slices are dropped just as when memory runs out.
        AVPacket* whole = size <= static_cast<std::size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)
                              ? packets.make(followingParts, size, {})
                              : nullptr;
        // The parts point into these packets, so they can be recycled only after the new packet
        // has been made from them.
        for (AVPacket* p : following) packets.recycle(p);
        following.clear();
        if (!whole) {
            log::error("H.264 slices dropped: no memory");
            return first;
        }
        // The joined packet was made without times and takes those of the first slice, which is
        // recycled only after they are read.
        whole->pts = first->pts;
        whole->duration = first->duration;
        packets.recycle(first);
        return whole;
    }

    void run() {
        pthread_setname_np(pthread_self(), "h264-decode");
        for (;;) {
            Item item;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return invalidated.load() || !queue.empty(); });
                // Checked before the queue, so that nothing still waiting is decoded once the
                // session is invalidated.
                if (invalidated.load()) return;
                item = queue.front();
                queue.pop_front();
                if (item.packet) queuedBytes -= static_cast<std::size_t>(item.packet->size);
                // The slices of the picture that wait behind it go with it
                // (not one that may begin a picture of its own).
                if (slices && item.packet && !item.alone) {
                    // With A1 in hand and A2, A3, B1 queued, where B1 begins a picture, A2 and A3
                    // go along and B1 stays. A marker without a packet also ends the run, so a
                    // picture's end keeps its place after its slices.
                    while (!queue.empty() && queue.front().packet && !queue.front().beginsPicture &&
                           !queue.front().mayBeginPicture && !queue.front().alone) {
                        following.push_back(queue.front().packet);
                        queuedBytes -= static_cast<std::size_t>(queue.front().packet->size);
                        queue.pop_front();
                    }
                }
                // Set under the same lock as the pop, so a waiting thread cannot find the queue
                // empty and the worker idle while this item is still to be decoded.
                busy = true;
            }
            // The pop made room, so callers blocked in enqueue can go on while this item is
            // decoded.
            changed.notify_all();
            if (!following.empty()) item.packet = joined(item.packet);
            take(item);
            {
                std::lock_guard lock(mutex);
                busy = false;
            }
            // Wakes waitForAsynchronousFrames, whose condition needs busy to be false.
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
    // The pointer form of any_cast gives null for a missing extension or another type instead of
    // throwing. The record points into the local copy, which has to live until the decoder is
    // opened.
    const auto* record = std::any_cast<std::vector<uint8_t>>(&extension);
    if (!record || record->empty()) return failWith(CodecStatus::invalidFormatDescription);
    if (attributes.pixelFormat != media::PixelFormat::BGRA) return failWith(CodecStatus::parameterError);

    ImageBufferAttributes resolved = attributes;
    // One missing dimension replaces both, so a width given without a height is not used.
    if (resolved.width <= 0 || resolved.height <= 0) {
        resolved.width = format->width();
        resolved.height = format->height();
    }
    if (resolved.width <= 0 || resolved.height <= 0 || resolved.width > kMaxH264Dimension ||
        resolved.height > kMaxH264Dimension)
        return failWith(CodecStatus::parameterError);

    auto pool = media::PixelBufferPool::create({resolved.width, resolved.height, media::PixelFormat::BGRA});
    if (!pool) return failWith(CodecStatus::allocationFailed);
    auto engine = std::make_shared<Engine>(std::move(callback), std::move(pool));
    engine->slices = properties.slices;
    if (engine->slices) {
        engine->closer.emplace(*record, engine->packets);
        if (!engine->closer->valid()) return failWith(CodecStatus::allocationFailed);
        engine->gatherer.emplace(engine->decoder, engine->packets, engine->delivery, *engine->closer);
        // The decoder's concealment writes 8-bit 4:2:0 blocks, and spoils
        // other layouts.
        const auto& closing = engine->closer->closing();
        // Without a sequence parameter set from the closer, both concealment and row pairs stay
        // off.
        const H264SequenceParameterSet* sps = closing ? &closing->sequence() : nullptr;
        engine->gatherer->setConcealing(sps && sps->chromaArrayType() <= 1 && sps->bitDepthLuma == 8 &&
                                        sps->bitDepthChroma == 8);
        engine->decoder.setRowPairs(sps && sps->mbAdaptiveFrameField);
    }
    if (!engine->decoder.open(*record, properties, status)) return nullptr;

    // Started last, so that the failures above leave no thread behind. The lambda's copy of the
    // pointer keeps the engine alive for as long as the worker runs.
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
        // Compared by subtraction because the sum could overflow; size never exceeds kLargest, so
        // the difference cannot wrap.
        if (part.size() > kLargest - size) return CodecStatus::parameterError;
        size += part.size();
    }
    // libavcodec takes a packet without data as the end of the stream, so an empty sample must not
    // get through.
    if (size == 0) return CodecStatus::parameterError;
    AVPacket* packet = e.packets.make(parts, size, timing);
    if (!packet) return CodecStatus::allocationFailed;
    // The packet now belongs to enqueue, also when that returns an error.
    return e.enqueue({packet, (flags & beginsPicture) != 0, (flags & mayBeginPicture) != 0, (flags & alone) != 0},
                     (flags & enableAsynchronousDecompression) != 0);
}

CodecStatus DecompressionSession::Engine::enqueue(const Item& item, bool asynchronous) {
    Engine& e = *this;
    // From inside a callback the queue would wait on itself: decode in line.
    if (!asynchronous || e.onWorker()) {
        e.take(item);
        return CodecStatus::success;
    }
    // A marker counts no bytes, but it takes one of the kMaxPendingUnits places.
    const std::size_t bytes = item.packet ? static_cast<std::size_t>(item.packet->size) : 0;
    {
        std::unique_lock lock(e.mutex);
        // A unit larger than the byte bound goes once the queue is empty.
        e.changed.wait(lock, [&] {
            // With 60 MiB queued, a unit of 8 MiB waits until the queue is down to 56 MiB.
            return e.invalidated.load() || (e.queue.size() < kMaxPendingUnits &&
                                            (e.queuedBytes == 0 || e.queuedBytes + bytes <= kMaxPendingBytes));
        });
        // The session may have been invalidated during the wait. The queue has been emptied by
        // then and nobody would take this packet, so it is freed here.
        if (e.invalidated.load()) {
            AVPacket* packet = item.packet;
            av_packet_free(&packet);
            return CodecStatus::invalidSession;
        }
        e.queue.push_back(item);
        // Stamped after the wait for room, so waitingFor measures the time in the queue and not
        // the time the caller was blocked.
        e.queue.back().queued = std::chrono::steady_clock::now();
        e.queuedBytes += bytes;
    }
    e.changed.notify_all();
    return CodecStatus::success;
}

void DecompressionSession::endPicture() {
    if (engine_->slices && !engine_->invalidated.load()) engine_->enqueue({}, true);
}

void DecompressionSession::flush() {
    // The marker queues behind the units already given, so they are decoded before the decoder
    // drains.
    if (!engine_->invalidated.load()) engine_->enqueue({.endsStream = true}, true);
}

void DecompressionSession::waitForAsynchronousFrames() {
    Engine& e = *engine_;
    // Inside a callback on the worker busy is still true, so the wait would never end.
    if (e.onWorker()) return;
    std::unique_lock lock(e.mutex);
    // Invalidation also ends the wait, so a return does not prove that every unit was decoded.
    e.changed.wait(lock, [&] { return e.invalidated.load() || (e.queue.empty() && !e.busy); });
}

std::chrono::steady_clock::duration DecompressionSession::waitingFor() const {
    const Engine& e = *engine_;
    std::lock_guard lock(e.mutex);
    if (e.queue.empty()) return {};
    // Items are stamped as they join the back, so the front one is the oldest. The item already in
    // the decoder is not counted.
    return std::chrono::steady_clock::now() - e.queue.front().queued;
}

std::size_t DecompressionSession::dropWaitingPictures() {
    Engine& e = *engine_;
    std::size_t dropped = 0;
    {
        std::lock_guard lock(e.mutex);
        // The slices of the picture in the decoder's hands stay: it ends whole.
        auto from = std::find_if(e.queue.begin(), e.queue.end(),
                                 [](const Engine::Item& i) { return i.packet && i.beginsPicture; });
        auto kept = from;
        // Items to keep move forward in place, and the rest is cut off after the loop. From A2,
        // B1, B2, end of stream, C1, where B1 and C1 begin pictures, A2 and the end of stream
        // remain and the result is 2.
        for (auto i = from; i != e.queue.end(); ++i) {
            // The end of the stream survives the drop, because the decoder must still give out the
            // pictures it holds back.
            if (i->endsStream) {
                *kept++ = *i;
                continue;
            }
            // The end marker of a dropped picture goes with it and has no bytes to subtract.
            if (!i->packet) continue;
            if (i->beginsPicture) ++dropped;
            e.queuedBytes -= static_cast<std::size_t>(i->packet->size);
            e.packets.recycle(i->packet);
        }
        e.queue.erase(kept, e.queue.end());
    }
    e.changed.notify_all();
    return dropped;
}

void DecompressionSession::invalidate() {
    Engine& e = *engine_;
    std::call_once(e.stopped, [&] {
        {
            std::lock_guard lock(e.mutex);
            // Set under the mutex, so that no thread can check its condition, miss the
            // notification below and then sleep on.
            e.invalidated.store(true);
            for (Engine::Item& i : e.queue) av_packet_free(&i.packet);
            e.queue.clear();
            e.queuedBytes = 0;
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
    // The queued units must be decoded first, or the decoder would be drained ahead of them. The
    // wait also ends on invalidation, hence the check that follows.
    waitForAsynchronousFrames();
    if (!e.invalidated.load()) e.decode(nullptr);
}

bool DecompressionSession::isValid() const { return !engine_->invalidated.load(); }

}  // namespace velorin::codec
