// SPDX-License-Identifier: GPL-3.0-or-later
// A phone on loopback sends 10 s of 1080p30 H.264 over the TCP data channel,
// paced at 30 frames a second; latency from the phone's last byte of each
// picture's unit to that picture's arrival in the video exchange, as median
// and 99th percentile. Argument 1: the main queue carries a test load (tasks
// of 5 ms back to back) the whole time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/OutputSampleBufferDelegate.h"
#include "core/RaiseEventFromRemoteEndpointDelegate.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/dispatch/RunLoop.h"
#include "sources/lan/LinkAdmission.h"
#include "sources/lan/WirelessService.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneLink.h"
#include "tests/support/PhoneWire.h"

using namespace velorin;
using velorin::testing::H264StreamMaker;
using velorin::testing::PhoneTcp;
using velorin::testing::Unit;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFrames = 300;
constexpr auto kFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 30);

const std::vector<Unit>& stream() { return H264StreamMaker::fullHd30Stream(); }

bool isPicture(const Unit& unit) {
    const int type = H264StreamMaker::nalType(unit);
    return type == 1 || type == 5;
}

// Plays the controller: an observer for each connected channel; the arrival
// time of every frame.
struct Arrivals : RaiseEventFromRemoteEndpointDelegate, OutputSampleBufferDelegate, std::enable_shared_from_this<Arrivals> {
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::atomic<bool> observing{false};
    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any&) override {
        if (action != 2 || observing.exchange(true)) return;
        VideoDataExchangeCenter::shareVideoDataExchangeCenter()
            .createVideoDataObserver(channel->channelIdentifer)
            ->setDelegate(weak_from_this());
    }
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef&) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        times.push_back(now);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return times.size();
    }
};

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

void BM_PhoneToExchangeLatency(benchmark::State& state) {
    const bool busyMainQueue = state.range(0) != 0;
    dispatch::setMainThread();
    const auto& units = stream();
    const std::size_t pictures = static_cast<std::size_t>(std::count_if(units.begin(), units.end(), isPicture));

    for (auto _ : state) {
        auto arrivals = std::make_shared<Arrivals>();
        auto& center = VideoDataExchangeCenter::shareVideoDataExchangeCenter();
        center.setDelegate(arrivals);
        auto admission = std::make_shared<LinkAdmission>();
        admission->noteInvited("127.0.0.2");
        WirelessService::Options options;
        options.port = 0;
        options.addresses = {"127.0.0.1"};
        auto service = WirelessService::create(admission, options);
        service->start();
        if (!service->listening()) {
            state.SkipWithError("no listening port");
            return;
        }

        std::atomic<bool> stopLoad{false};
        std::function<void()> load = [&] {
            if (stopLoad) return;
            const auto until = Clock::now() + std::chrono::milliseconds(5);
            while (Clock::now() < until) {
            }
            dispatch::Queue::main()->async(load);
        };
        if (busyMainQueue) dispatch::Queue::main()->async(load);

        std::vector<Clock::time_point> sent;
        std::atomic<bool> phoneDone{false};
        std::thread phone([&] {
            PhoneTcp link("127.0.0.2", "127.0.0.1", service->port());
            if (link.connected() && link.sendJson(200, R"({"deviceName": "Bench", "platfrom": "ios"})")) {
                // Frames flow once the controller observes the channel.
                while (!arrivals->observing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                link.sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1]));
                auto next = Clock::now();
                for (std::size_t i = 2; i < units.size(); ++i) {
                    if (isPicture(units[i])) {
                        std::this_thread::sleep_until(next);
                        next += kFrameInterval;
                    }
                    if (!isPicture(units[i])) {
                        if (!link.sendMessage(202, units[i])) break;
                        continue;
                    }
                    // The clock is read just before the unit's last byte goes
                    // out: read after the write returns, a phone thread that
                    // loses its core there would stamp the picture late (even
                    // after its arrival).
                    const auto message = velorin::testing::packMessage(202, units[i]);
                    const std::span<const uint8_t> bytes(message);
                    if (!link.sendBytes(bytes.first(bytes.size() - 1))) break;
                    sent.push_back(Clock::now());
                    if (!link.sendBytes(bytes.last(1))) break;
                }
                // Keep the link open until the last picture is in.
                const auto deadline = Clock::now() + std::chrono::seconds(3);
                while (arrivals->count() < sent.size() && Clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            phoneDone = true;
        });
        dispatch::RunLoop::runUntil([&] { return phoneDone.load(); }, std::chrono::seconds(30));
        stopLoad = true;
        phone.join();
        dispatch::RunLoop::runFor(std::chrono::milliseconds(20));
        service.reset();
        center.setDelegate({});

        std::vector<double> latencies;
        {
            std::lock_guard lock(arrivals->mutex);
            if (sent.size() != pictures || arrivals->times.size() != sent.size()) {
                state.SkipWithError("pictures lost");
                return;
            }
            for (std::size_t i = 0; i < sent.size(); ++i)
                latencies.push_back(std::chrono::duration<double, std::milli>(arrivals->times[i] - sent[i]).count());
        }
        state.counters["median_ms"] = percentile(latencies, 0.5);
        state.counters["p99_ms"] = percentile(latencies, 0.99);
        state.counters["frames"] = double(latencies.size());
    }
}
BENCHMARK(BM_PhoneToExchangeLatency)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
