// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A microphone on a private sound server (PulseServer) that hears in real
// time and beeps on a clock of the test's: a pipe source that a thread of
// its own writes a block of 10 ms into every 10 ms, the block's last frame
// heard as it is written. Its sound is a quiet tone with a loud beep of 60 ms
// at every `every` milliseconds of that clock, each beep's first frame the
// first of a block. The writes are noted: a beep whose block was written late
// (this process held off on a busy machine) was heard late too; and so was
// one that the server read late (the sound waited in the pipe: the server
// stamps it as it reads it).

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorin::test {

class BeepingMicrophone {
public:
    static constexpr int kRate = 44100;
    static constexpr int kBlock = kRate / 100;  // frames in 10 ms
    static constexpr int kBeepMs = 60;
    static constexpr double kToneLevel = 0.05, kBeepLevel = 0.5;

    // The source `name`, made the server's default input, beeping every
    // `every` ms of the clock that began at `zero`.
    BeepingMicrophone(std::chrono::steady_clock::time_point zero, int every, const std::string& name = "beeper")
        : zero_(zero), every_(every) {
        char folder[] = "/tmp/velorin-beeper-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        const std::string fifo = folder_ + "/microphone";
        const std::string loaded = pactl("load-module module-pipe-source source_name=" + name +
                                         " rate=44100 channels=1 format=s16le file=" + fifo +
                                         " source_properties=device.description=" + name);
        if (loaded.empty()) return;
        module_ = std::atoi(loaded.c_str());
        pactl("set-default-source " + name);
        pipe_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (pipe_ < 0) return;
        writer_ = std::thread([this] { write(); });
    }
    ~BeepingMicrophone() {
        done_ = true;
        if (writer_.joinable()) writer_.join();
        if (pipe_ >= 0) ::close(pipe_);
        if (module_ > 0) pactl("unload-module " + std::to_string(module_));
        if (!folder_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }
    BeepingMicrophone(const BeepingMicrophone&) = delete;
    BeepingMicrophone& operator=(const BeepingMicrophone&) = delete;

    bool ready() const { return pipe_ >= 0; }
    // How late (ms) the block that began the beep at `at` ms was written, or
    // the longest the sound waited in the pipe for the server from a second
    // before it (a capture's stamps take that long to catch up with a server
    // that fell behind) to the beep's end, whichever is more; a large number
    // for a beep not written (the pipe was full, or not yet).
    double lateness(int64_t at) const {
        std::lock_guard lock(mutex_);
        const auto it = beepLateness_.find(at);
        if (it == beepLateness_.end()) return 1e9;
        double late = it->second;
        for (auto w = waited_.lower_bound(at - 1000); w != waited_.end() && w->first <= at + kBeepMs; ++w)
            late = std::max(late, w->second);
        return late;
    }

private:
    static std::string pactl(const std::string& args) {
        FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
        if (!pipe) return {};
        std::string out;
        char chunk[256];
        while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
        return pclose(pipe) == 0 ? (out.empty() ? std::string("0") : out) : std::string();
    }

    void write() {
        using namespace std::chrono;
        // From the next whole 10 ms of the clock: block k holds [10k, 10k + 10) ms.
        int64_t k = duration_cast<milliseconds>(steady_clock::now() - zero_).count() / 10 + 1;
        std::vector<int16_t> block(kBlock);
        while (!done_) {
            const auto due = zero_ + milliseconds(10 * (k + 1));
            const auto ns = duration_cast<nanoseconds>(due.time_since_epoch()).count();
            const timespec at{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
            }
            for (int i = 0; i < kBlock; ++i) {
                const double t = (10.0 * k) / 1000 + double(i) / kRate;
                const int64_t ms = 10 * k + i * 1000 / kRate;
                double v = kToneLevel * std::sin(2 * M_PI * 440.0 * t);
                if (ms % every_ < kBeepMs) v += kBeepLevel * std::sin(2 * M_PI * 1000.0 * t);
                block[std::size_t(i)] = int16_t(std::lround(32767.0 * v));
            }
            // What the server has not read yet, as long as it plays.
            int unread = 0;
            if (::ioctl(pipe_, FIONREAD, &unread) < 0) unread = 0;
            const bool written = ::write(pipe_, block.data(), block.size() * 2) == ssize_t(block.size() * 2);
            const double late = duration<double, std::milli>(steady_clock::now() - due).count();
            {
                std::lock_guard lock(mutex_);
                waited_[10 * k] = 1000.0 * unread / 2 / kRate;
                if ((10 * k) % every_ == 0 && written) beepLateness_[10 * k] = late;
            }
            ++k;
        }
    }

    std::chrono::steady_clock::time_point zero_;
    int every_;
    std::string folder_;
    int module_ = 0;
    int pipe_ = -1;
    std::atomic<bool> done_{false};
    std::thread writer_;
    mutable std::mutex mutex_;
    std::map<int64_t, double> beepLateness_;  // beep time (ms) -> how late its block was written (ms)
    std::map<int64_t, double> waited_;        // block time (ms) -> the sound unread before it (ms)
};

}  // namespace velorin::test
