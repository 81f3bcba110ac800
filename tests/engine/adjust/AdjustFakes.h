// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Stand-ins for the adjust chain's neighbours: stages that run at once or on
// a worker of their own, recorders of the delegates' calls and a registry.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/adjust/AdjustService.h"
#include "engine/adjust/DeviceRegistry.h"

namespace velorin::test {

using namespace std::chrono_literals;

// A gate a test opens once; waiting past two seconds fails the wait.
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        condition_.notify_all();
    }
    bool wait() {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, 2s, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
};

// The order in which stages saw frames: one entry per stage call.
class Trace {
public:
    void add(int id) {
        std::lock_guard lock(mutex_);
        ids_.push_back(id);
    }
    std::vector<int> ids() const {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<int> ids_;
};

// Delivers its input at once and counts its shared resource.
class SyncStage : public IAdjust {
public:
    SyncStage(int id, Trace* trace = nullptr, int* held = nullptr) : IAdjust(id), trace_(trace), held_(held) {}
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        if (trace_) trace_->add(sequenceID());
        deliver(channel, buffer);
    }
    bool changesItsInput() const override { return inPlace; }
    bool inPlace = true;  // as a stage that may write into its buffer says
    int prepared = 0;
    int removed = 0;

protected:
    void prepareStage() override { ++prepared; }
    void removeStage() override { ++removed; }
    void acquireSharedResources() override {
        if (held_) ++*held_;
    }
    void releaseSharedResources() override {
        if (held_) --*held_;
    }

private:
    Trace* trace_;
    int* held_;
};

// Returns at once and delivers from its own worker once `release` opens.
class AsyncStage : public IAdjust {
public:
    explicit AsyncStage(int id) : IAdjust(id), worker_([this] { run(); }) {}
    ~AsyncStage() override {
        release.open();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        condition_.notify_all();
        worker_.join();
    }
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        {
            std::lock_guard lock(mutex_);
            frames_.emplace_back(channel, buffer);
        }
        condition_.notify_all();
        received.open();
    }
    // Open when a frame came in, and after the stage delivered (or dropped) one.
    Gate received;
    Gate delivered;
    Gate release;
    std::atomic<int> deliveries{0};  // frames handed on (or dropped by the chain)

private:
    void run() {
        for (;;) {
            std::pair<ChannelRef, media::PixelBufferRef> frame;
            {
                std::unique_lock lock(mutex_);
                condition_.wait(lock, [&] { return stopping_ || !frames_.empty(); });
                if (frames_.empty()) return;
                frame = std::move(frames_.front());
                frames_.pop_front();
            }
            release.wait();
            deliver(frame.first, frame.second);
            ++deliveries;
            delivered.open();
        }
    }
    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::pair<ChannelRef, media::PixelBufferRef>> frames_;
    bool stopping_ = false;
    std::thread worker_;
};

// A synchronous stage with slow frames: while holding, a frame sleeps in
// steps of kSleep until the test lets go, or two seconds at most (the
// watchdog, so a test that waits for it fails instead of hanging). It notes
// whether it was ever set up or torn down while a frame ran through it.
class SlowStage : public IAdjust {
public:
    static constexpr auto kSleep = 30ms;
    static constexpr auto kWatchdog = 2s;
    explicit SlowStage(int id, Trace* trace = nullptr) : IAdjust(id), trace_(trace) {}
    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        if (trace_) trace_->add(sequenceID());
        inFrame_ = true;
        {
            std::lock_guard lock(mutex_);
            ++frames_;
        }
        condition_.notify_all();
        const auto deadline = std::chrono::steady_clock::now() + kWatchdog;
        while (holding_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kSleep);
        if (holding_) timedOut = true;
        inFrame_ = false;
        deliver(channel, buffer);
    }
    void hold() { holding_ = true; }
    void letGo() { holding_ = false; }
    bool inFrame() const { return inFrame_; }
    // Waits until `count` frames have come in (two seconds at most).
    bool waitForFrames(int count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, 2s, [&] { return frames_ >= count; });
    }
    std::atomic<bool> overlapped{false};  // set up or torn down during a frame
    std::atomic<bool> timedOut{false};    // a frame the test never let go
    std::atomic<int> prepared{0}, removed{0};

protected:
    void prepareStage() override {
        if (inFrame_) overlapped = true;
        ++prepared;
    }
    void removeStage() override {
        if (inFrame_) overlapped = true;
        ++removed;
    }

private:
    Trace* trace_;
    std::atomic<bool> holding_{true};
    std::atomic<bool> inFrame_{false};
    std::mutex mutex_;
    std::condition_variable condition_;
    int frames_ = 0;
};

// Every output, with a wait for a count.
class Outputs : public AdjustOutputDelegate {
public:
    void adjustOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        {
            std::lock_guard lock(mutex_);
            frames.emplace_back(channel, buffer);
        }
        condition_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, 2s, [&] { return frames.size() >= count; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return frames.size();
    }
    std::vector<std::pair<ChannelRef, media::PixelBufferRef>> frames;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
};

// The changes the service reports, as (add, sequence id).
class Changes : public AdjustChangedDelegate {
public:
    void adjustChangedWithAdd(bool add, const std::shared_ptr<IAdjust>& adjust) override {
        {
            std::lock_guard lock(mutex_);
            list.emplace_back(add, adjust->sequenceID());
        }
        condition_.notify_all();
    }
    void metadataChangedWithAdjust(const std::shared_ptr<IAdjust>&) override {}
    // Waits until `count` changes wait to be taken (two seconds at most).
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, 2s, [&] { return list.size() >= count; });
    }
    std::vector<std::pair<bool, int>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(list, {});
    }
    std::vector<std::pair<bool, int>> list;

private:
    std::mutex mutex_;
    std::condition_variable condition_;
};

// Channels seen by the scene check, or by a tile; an optional hook runs first.
class ChannelLog : public CheckSceneDelegate, public OriginalOutputDelegate {
public:
    void checkSceneWithChannel(const ChannelRef& channel) override { record(channel, nullptr); }
    void originalOutputWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override {
        record(channel, buffer);
    }
    std::vector<std::pair<ChannelRef, media::PixelBufferRef>> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::function<void()> hook;

private:
    void record(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
        if (hook) hook();
        std::lock_guard lock(mutex_);
        seen_.emplace_back(channel, buffer);
    }
    std::mutex mutex_;
    std::vector<std::pair<ChannelRef, media::PixelBufferRef>> seen_;
};

// Remembers every setting sent to a phone.
class FakeRegistry : public DeviceRegistry {
public:
    void sendAdjustMetadata(const std::string& deviceIdentifer, const AdjustMetadataRef& metadata) override {
        std::lock_guard lock(mutex_);
        sent.emplace_back(deviceIdentifer, metadata);
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return sent.size();
    }
    std::vector<std::pair<std::string, AdjustMetadataRef>> sent;

private:
    std::mutex mutex_;
};

// Installs a fake registry for one test.
struct RegistryScope {
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    RegistryScope() { DeviceRegistry::setShared(registry); }
    ~RegistryScope() { DeviceRegistry::setShared(nullptr); }
};

inline ChannelRef channel(uint64_t sourceType, std::string channelId, std::string deviceId = {}) {
    auto c = std::make_shared<Channel>();
    c->sourceType = sourceType;
    c->channelIdentifer = std::move(channelId);
    c->deviceIdentifer = std::move(deviceId);
    return c;
}

// A BGRA picture in which every pixel is different: (x, y) holds x + 1000 * y
// in its colour bytes and 255 in alpha.
inline media::PixelBufferRef numbered(int width, int height) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            const uint32_t v = uint32_t(x) + 1000u * uint32_t(y);
            row[4 * x] = uint8_t(v), row[4 * x + 1] = uint8_t(v >> 8), row[4 * x + 2] = uint8_t(v >> 16);
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

inline uint32_t pixelAt(const media::PixelBufferRef& buffer, int x, int y) {
    uint32_t v;
    std::memcpy(&v, buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x, 4);
    return v;
}

}  // namespace velorin::test
