// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AudioPlayer.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <cstring>
#include <fstream>

#include "platform/files/ByteOrder.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {

namespace {

// Reads a small PCM sound file into memory and plays it on a background thread. create() does the
// checking and hands out a player only once its format and whole frames are in place, so
// playLoop() passes them to the sound server as they are. play() and playLoop() share playing_:
// play() sets it before starting the thread, and the thread clears it as its last step, which lets
// a later play() join that thread almost at once.
constexpr std::size_t kMaxFileBytes = AudioPlayer::kMaxBytes + 4096;  // samples and a few chunks around them

using bytes::le16;
using bytes::le32;

bool playerFailed(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::create(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        playerFailed(error, "The file \"" + path + "\" couldn't be opened.");
        return nullptr;
    }
    // Asks for one byte more than is allowed, so a file over the limit shows up as a count above
    // kMaxFileBytes, while a shorter one just ends the read early.
    std::vector<uint8_t> bytes(kMaxFileBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::size_t size = static_cast<std::size_t>(in.gcount());
    if (size > kMaxFileBytes) {
        playerFailed(error, "The sound file is too large.");
        return nullptr;
    }
    bytes.resize(size);
    if (size < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) {
        playerFailed(error, "The file isn't a WAVE sound file.");
        return nullptr;
    }

    std::unique_ptr<AudioPlayer> player(new AudioPlayer());
    bool haveFormat = false, haveData = false;
    // Chunks: a 4-byte id, a 32-bit length, the body and a pad byte to an even length.
    for (std::size_t at = 12; at + 8 <= size && !haveData;) {
        const uint8_t* chunk = bytes.data() + at;
        const std::size_t length = le32(chunk + 4);
        const std::size_t body = at + 8;
        // The loop condition keeps body within size, so the subtraction cannot wrap, whereas body
        // + length could where size_t has 32 bits.
        if (length > size - body) {
            playerFailed(error, "The sound file is cut short.");
            return nullptr;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) {
                playerFailed(error, "The sound file's format chunk is too short.");
                return nullptr;
            }
            const uint8_t* f = bytes.data() + body;
            const int tag = le16(f), channels = le16(f + 2), bits = le16(f + 14);
            const uint32_t rate = le32(f + 4);
            if (tag != 1 || (channels != 1 && channels != 2) || (bits != 8 && bits != 16) || rate < 8000 ||
                rate > 192000) {
                playerFailed(error, "The sound file's format isn't supported.");
                return nullptr;
            }
            player->channels_ = channels;
            player->bitsPerSample_ = bits;
            player->sampleRate_ = static_cast<int>(rate);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                playerFailed(error, "The sound file has samples before its format.");
                return nullptr;
            }
            const std::size_t frameBytes = std::size_t(player->channels_) * (player->bitsPerSample_ / 8);
            // A partial frame at the end is dropped: 16-bit stereo has 4-byte frames, so a chunk
            // of 1003 bytes keeps 1000.
            player->samples_.assign(bytes.begin() + body, bytes.begin() + body + (length - length % frameBytes));
            haveData = true;
        }
        // Chunks of other kinds are stepped over here too. A chunk at 12 with length 5 has its
        // body at 20, and the next one starts at 26, after the pad byte.
        at = body + length + (length & 1);
    }
    if (!haveData || player->samples_.empty()) {
        playerFailed(error, "The sound file holds no samples.");
        return nullptr;
    }
    return player;
}

AudioPlayer::~AudioPlayer() {
    // A thread that has finished stays joinable until joined, and destroying a joinable
    // std::thread ends the process.
    if (thread_.joinable()) thread_.join();
}

double AudioPlayer::duration() const {
    const std::size_t frameBytes = std::size_t(channels_) * (bitsPerSample_ / 8);
    // Counts whole frames first: 88200 bytes of 16-bit mono are 44100 frames, which at 44100 Hz
    // gives 1.0.
    return frameBytes && sampleRate_ ? double(samples_.size() / frameBytes) / sampleRate_ : 0.0;
}

bool AudioPlayer::play() {
    // Test and set are one step, so of two calls at the same time just one goes on to start a
    // thread.
    if (playing_.exchange(true)) return false;
    if (thread_.joinable()) thread_.join();  // the last play has ended
    thread_ = std::thread([this] { playLoop(); });
    return true;
}

void AudioPlayer::playLoop() {
    pa_sample_spec sampleSpec{};
    // WAVE stores 8-bit samples unsigned and 16-bit ones signed, little-endian.
    sampleSpec.format = bitsPerSample_ == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
    sampleSpec.channels = static_cast<uint8_t>(channels_);
    sampleSpec.rate = static_cast<uint32_t>(sampleRate_);
    int code = 0;
    pa_simple* stream =
        pa_simple_new(nullptr, "Velorin", PA_STREAM_PLAYBACK, nullptr, "shutter", &sampleSpec, nullptr, nullptr, &code);
    if (!stream) {
        log::error(std::string("Sound playback failed: ") + pa_strerror(code));
    } else {
        // A finished write means only that the data was handed over; without the drain, freeing
        // the stream could cut off the end of the sound.
        if (pa_simple_write(stream, samples_.data(), samples_.size(), &code) < 0 || pa_simple_drain(stream, &code) < 0)
            log::error(std::string("Sound playback failed: ") + pa_strerror(code));
        pa_simple_free(stream);
    }
    // Reached after a failure as well, or play() would refuse from then on.
    playing_.store(false);
}

}  // namespace velorin::avfoundation
