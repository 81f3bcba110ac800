// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays the sound track of a player item through the sound server's default
// output (PulseAudio), in step with the item's pictures: the item's timeline
// is the clock, and the sound follows it. Sound that runs ahead waits, sound
// that falls behind skips forward, a pause empties the server's buffer at
// once, and a seek moves the sound with the playhead. While it plays the
// sound leads: pictures that cannot be decoded at the movie's pace are
// skipped rather than holding the playhead back. Everything runs on a thread
// of this output's own.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace velorin::avfoundation {

class PlayerItem;

class PlayerAudioOutput {
public:
    enum class State { opening, playing, silent };  // silent: no sound track, or no sound server

    static std::unique_ptr<PlayerAudioOutput> create(std::shared_ptr<PlayerItem> item);
    // Stops the sound and waits for the thread.
    ~PlayerAudioOutput();
    PlayerAudioOutput(const PlayerAudioOutput&) = delete;
    PlayerAudioOutput& operator=(const PlayerAudioOutput&) = delete;

    State state() const { return state_.load(); }
    // How far the sound heard now was from the playhead when last measured,
    // in microseconds (positive: the sound is ahead).
    int64_t driftMicros() const { return drift_.load(); }

private:
    explicit PlayerAudioOutput(std::shared_ptr<PlayerItem> item);
    void run();
    // Waits up to `micros` or until the output stops; false once it stops.
    bool pause(int64_t micros);

    std::shared_ptr<PlayerItem> item_;
    std::atomic<State> state_{State::opening};
    std::atomic<int64_t> drift_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace velorin::avfoundation
