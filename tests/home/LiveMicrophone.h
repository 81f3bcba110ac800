// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A microphone that delivers in real time on the private sound server of
// PulseServer: a 440 Hz tone played in 10 ms blocks into its null sink, whose
// monitor is offered as the source "livemic" and made the default source.
// (The server's own sine source renders seconds ahead in large blocks, too
// coarse to tell a paused second from a recorded one.)

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace velorin::test {

class LiveMicrophone {
public:
    LiveMicrophone() {
        ready_ = std::system("pactl load-module module-remap-source master=testsink.monitor source_name=livemic "
                             ">/dev/null && pactl set-default-source livemic") == 0;
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 44100, 1};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = sizeof(int16_t) * 441 * 4;  // 40 ms ahead at most
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        stream_ = pa_simple_new(nullptr, "velorin-test", PA_STREAM_PLAYBACK, "testsink", "tone", &sampleSpec, nullptr, &attr,
                                nullptr);
        ready_ = ready_ && stream_;
        if (stream_) thread_ = std::thread([this] { play(); });
        // A listener of our own keeps the chain at low latency from the start,
        // and its first block says that sound flows.
        pa_buffer_attr small{};
        small.maxlength = uint32_t(-1);
        small.fragsize = sizeof(int16_t) * 441;
        listener_ = pa_simple_new(nullptr, "velorin-test", PA_STREAM_RECORD, "livemic", "warm", &sampleSpec, nullptr, &small,
                                  nullptr);
        ready_ = ready_ && listener_;
        if (listener_) {
            int16_t first[441];
            ready_ = ready_ && pa_simple_read(listener_, first, sizeof first, nullptr) == 0;
            drain_ = std::thread([this] {
                int16_t block[441];
                while (!stop_ && pa_simple_read(listener_, block, sizeof block, nullptr) == 0) {
                }
            });
        }
    }
    ~LiveMicrophone() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (drain_.joinable()) drain_.join();
        if (stream_) pa_simple_free(stream_);
        if (listener_) pa_simple_free(listener_);
    }
    bool ready() const { return ready_; }

private:
    void play() {
        std::vector<int16_t> block(441);
        for (int64_t at = 0; !stop_; at += 441) {
            for (int i = 0; i < 441; ++i)
                block[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(at + i) / 44100));
            if (pa_simple_write(stream_, block.data(), block.size() * sizeof(int16_t), nullptr) < 0) break;
        }
    }
    pa_simple* stream_ = nullptr;
    pa_simple* listener_ = nullptr;
    bool ready_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::thread drain_;
};

}  // namespace velorin::test
