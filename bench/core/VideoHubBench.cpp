// SPDX-License-Identifier: GPL-3.0-or-later
// Frames per second through the video hub: 4 observers relay every 1920x1080
// BGRA frame from a pool into one 4-slot stage. Allocations made on the
// producer's thread during the fan-out are counted per frame (the global
// operator new of this program counts them).

// The replacement operator new/delete below pair malloc with free; GCC cannot
// see that they match once they are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "core/SequenceTask.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/media/PixelBufferPool.h"

namespace {

thread_local bool countingAllocations = false;
std::atomic<long> allocations{0};

}  // namespace

void* operator new(std::size_t size) {
    if (countingAllocations) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace velorin;
using Frame = media::SampleBufferRef;

class Consumer : public OutputSampleBufferDelegate, public HandleDelegate<Frame>, public OutputDelegate<Frame> {
public:
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef& sampleBuffer) override {
        if (stage->sendData(sampleBuffer)) accepted.fetch_add(1, std::memory_order_relaxed);
    }
    Frame handleEvent(const Frame& frame) override { return frame; }
    void outputEvent(const Frame&) override {}

    std::shared_ptr<SequenceTask<Frame>> stage;
    std::atomic<long> accepted{0};
};

void BM_VideoHubFanOut(benchmark::State& state) {
    VideoDataExchangeCenter hub;
    auto consumer = std::make_shared<Consumer>();
    consumer->stage = SequenceTask<Frame>::initWithLimitCount(4);
    consumer->stage->setHandleDelegate(consumer);
    consumer->stage->setOutputDelegate(consumer);
    consumer->stage->run();
    for (int i = 0; i < 4; ++i) hub.createVideoDataObserver("observer-" + std::to_string(i))->setDelegate(consumer);

    media::PixelBufferPool::Attributes attributes;
    attributes.width = 1920;
    attributes.height = 1080;
    attributes.format = media::PixelFormat::BGRA;
    attributes.minimumBufferCount = 16;
    auto pool = media::PixelBufferPool::create(attributes);
    auto channel = std::make_shared<Channel>();

    long frames = 0;
    allocations = 0;
    for (auto _ : state) {
        auto sample = media::SampleBuffer::createForImageBuffer(pool->createPixelBuffer(), {});
        countingAllocations = true;
        hub.putSampleBuffer(channel, sample);
        countingAllocations = false;
        ++frames;
    }
    consumer->stage->stop();
    state.SetItemsProcessed(frames);
    state.counters["allocs_per_frame"] = static_cast<double>(allocations.load()) / static_cast<double>(frames);
    state.counters["accepted_per_frame"] = static_cast<double>(consumer->accepted.load()) / static_cast<double>(frames);
}
BENCHMARK(BM_VideoHubFanOut)->UseRealTime();

}  // namespace
