// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plays one short sound file once, through the sound server's default output
// (PulseAudio). The file is read whole when the player is made: RIFF WAVE with
// 8- or 16-bit integer PCM, one or two channels, 8000..192000 Hz, at most
// kMaxBytes of samples. play() returns at once; the sound is written on a
// thread of the player's own, which the destructor waits for.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace velorin::avfoundation {

class AudioPlayer {
public:
    static constexpr std::size_t kMaxBytes = 16u << 20;

    // Nothing, with the reason in `error`, when the file cannot be read or is
    // not a sound this player knows.
    static std::unique_ptr<AudioPlayer> create(const std::string& path, std::string* error = nullptr);
    ~AudioPlayer();
    AudioPlayer(const AudioPlayer&) = delete;
    AudioPlayer& operator=(const AudioPlayer&) = delete;

    // Starts playing from the beginning; false when it is already playing.
    bool play();
    bool isPlaying() const { return playing_.load(); }
    // Seconds of sound in the file.
    double duration() const;
    int sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }

private:
    AudioPlayer() = default;
    void playLoop();

    int sampleRate_ = 0;
    int channels_ = 0;
    int bitsPerSample_ = 0;
    std::vector<uint8_t> samples_;
    std::atomic<bool> playing_{false};
    std::thread thread_;
};

}  // namespace velorin::avfoundation
