// SPDX-License-Identifier: GPL-3.0-or-later
// Memory across effect switches: 1080p frames stream through the adjust
// service at 25 a second while the AI background goes Original -> Blur ->
// Remove -> Original 50 times, as the background panel switches it, or the
// filter goes from one look to another and off. The
// counters are the resident set after the first round and after the last,
// the growth between them, and the process's threads at both times. Needs
// the model archives of the build's resources.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/VideoDataExchangeCenter.h"
#include "engine/adjust/AdjustService.h"
#include "engine/ai/AIAjsutLabel.h"
#include "platform/bundle/Bundle.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

constexpr int kRounds = 50;
constexpr int kFramesPerStep = 5;

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double threadCount() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::stod(line.substr(8));
    return 0;
}

media::PixelBufferRef frame1080p() {
    auto buffer = media::PixelBuffer::create(1920, 1080, media::PixelFormat::BGRA);
    for (int y = 0; y < 1080; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < 1920; ++x)
            row[4 * x] = uint8_t(x), row[4 * x + 1] = uint8_t(y), row[4 * x + 2] = uint8_t(x ^ y), row[4 * x + 3] = 255;
    }
    return buffer;
}

// Counts what leaves the chain; waits for a number more.
struct Outputs : AdjustOutputDelegate {
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t count = 0;
    void adjustOutputWithChannel(const ChannelRef&, const media::PixelBufferRef&) override {
        {
            std::lock_guard lock(mutex);
            ++count;
        }
        arrived.notify_all();
    }
    bool waitForMore(int64_t more) {
        std::unique_lock lock(mutex);
        const int64_t until = count + more;
        return arrived.wait_for(lock, 20s, [&] { return count >= until; });
    }
};

// A phone's frames streaming through a service of its own at 25 a second.
class StreamingChain {
public:
    StreamingChain() {
        service->setAdjustOutputDelegate(outputs);
        channel->sourceType = static_cast<uint64_t>(WebcamType::phone);
        channel->channelIdentifer = "BENCH";
        service->switchScene("bench", channel);
        phone_ = std::thread([this] {
            const auto input = frame1080p();
            auto next = std::chrono::steady_clock::now();
            while (streaming_.load()) {
                service->offerFrame(channel, input);
                next += 40ms;
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~StreamingChain() {
        streaming_ = false;
        phone_.join();
    }

    // Lets a few frames out of the chain as it is now; false once they stop coming.
    bool settle() { return flowing_ = flowing_ && outputs->waitForMore(kFramesPerStep); }

    // Runs `round` kRounds times with the memory and thread counters around
    // all but the first.
    void measure(benchmark::State& state, const std::function<void()>& round) {
        double first = 0, last = 0, threadsFirst = 0, threadsLast = 0;
        for (auto _ : state) {
            round();
            first = residentMegabytes();
            threadsFirst = threadCount();
            for (int i = 1; i < kRounds && flowing_; ++i) round();
            last = residentMegabytes();
            threadsLast = threadCount();
        }
        if (!flowing_) state.SkipWithError("frames stopped coming out of the chain (no model or filter files?)");
        state.counters["rss_first_MB"] = first;
        state.counters["rss_last_MB"] = last;
        state.counters["growth_MB"] = last - first;
        state.counters["threads_first"] = threadsFirst;
        state.counters["threads_last"] = threadsLast;
    }

    VideoDataExchangeCenter center;
    std::shared_ptr<AdjustService> service = AdjustService::create(center);
    std::shared_ptr<Outputs> outputs = std::make_shared<Outputs>();
    ChannelRef channel = std::make_shared<Channel>();

private:
    std::atomic<bool> streaming_{true};
    bool flowing_ = true;
    std::thread phone_;
};

// Argument: the model quality (0 low, 1 mid, 2 normal).
void BM_EffectSwitchMemory(benchmark::State& state) {
    StreamingChain chain;
    const IAdjustRef ai = chain.service->adjustFactory()->aiRemoveAdjust;
    const auto& metadata = ai->adjustMetadata();
    const AdjustLabel label = metadata->adjustLabel();
    const auto* aiLabel = std::get_if<std::shared_ptr<AIAjsutLabel>>(&label);
    if (!aiLabel || !*aiLabel) {
        state.SkipWithError("the AI stage has no label");
        return;
    }
    (*aiLabel)->setQuality(static_cast<ModelResolutionQuality>(state.range(0)));
    auto choose = [&](AdjustAction action, float blur) {
        (*aiLabel)->setBlur(blur);
        metadata->setAdjustAction(action);
        metadata->setValueChanged(true);
    };
    chain.measure(state, [&] {
        choose(AdjustAction::aiBlur, 0.1f);
        chain.service->addAdjust(ai);
        chain.settle();
        choose(AdjustAction::aiRemove, 0.0f);
        chain.settle();
        chain.service->removeAdjust(ai);
        chain.settle();
    });
}
BENCHMARK(BM_EffectSwitchMemory)->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Original -> one filter -> another -> Original, as the filter panel switches them.
void BM_FilterSwitchMemory(benchmark::State& state) {
    StreamingChain chain;
    const std::string folder = bundle::resourcesFolder() + "/filters/";
    const std::string files[] = {folder + "Arabica 12.CUBE", folder + "Ava 614.CUBE"};
    const auto filter = chain.service->adjustFactory()->effectAdjust;
    chain.measure(state, [&] {
        for (const auto& file : files) {
            filter->adjustMetadata()->setAdjustLabel(file);
            filter->adjustMetadata()->setValueChanged(true);
            filter->loadLabelTable();
            chain.service->addAdjust(filter);
            chain.settle();
        }
        chain.service->removeAdjust(filter);
        chain.settle();
    });
}
BENCHMARK(BM_FilterSwitchMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace velorin
