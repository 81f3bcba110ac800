// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures and sound that name their own time, and their reading back from a
// movie through FFmpeg: a picture carries a number (its content's time, say)
// as a row of black and white cells with its complement below; the sound is
// a quiet continuous tone with a loud beep at chosen moments, so that both a
// beep's place and a hole (silence where sound belongs) show in what FFmpeg
// decodes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "support/MediaProbe.h"

namespace velorin::test {

class TimeMark {
public:
    static constexpr int kBits = 20;
    // The size pictures are decoded at to be read.
    static constexpr int kReadWidth = 320, kReadHeight = 180;

    // The cells that show `value` (0 to 2^20 - 1) in a picture of
    // `width` x `height`, each given its place and whether it is white; the
    // rest of the picture is grey (128).
    template <typename Cell>
    static void forEachCell(int width, int height, int64_t value, Cell cell) {
        for (int band = 0; band < 2; ++band)
            for (int bit = 0; bit < kBits; ++bit) {
                const int x0 = (kLeft + bit * kCell + 6) * width / 1280, x1 = (kLeft + (bit + 1) * kCell - 6) * width / 1280;
                const int y0 = (kTop[band] + 8) * height / 720, y1 = (kTop[band] + kHeight - 8) * height / 720;
                cell(x0, y0, x1 - x0, y1 - y0, (((value >> bit) & 1) != 0) != (band == 1));
            }
    }

    // Draws `value` over the whole BGRA picture.
    static void draw(media::PixelBuffer& picture, int64_t value) {
        const auto fill = [&](int x, int y, int w, int h, uint8_t v) {
            for (int row = y; row < y + h; ++row)
                std::memset(picture.baseAddress() + std::size_t(row) * picture.bytesPerRow() + 4 * std::size_t(x), v,
                            4 * std::size_t(w));
        };
        fill(0, 0, picture.width(), picture.height(), 128);
        forEachCell(picture.width(), picture.height(), value,
                    [&](int x, int y, int w, int h, bool white) { fill(x, y, w, h, white ? 255 : 0); });
    }

    // The value of a grey picture of kReadWidth x kReadHeight; -1 when its
    // two rows do not agree.
    static int64_t read(const uint8_t* grey) {
        uint32_t rows[2] = {0, 0};
        for (int band = 0; band < 2; ++band)
            for (int bit = 0; bit < kBits; ++bit) {
                const int x = (kLeft + bit * kCell + kCell / 2) * kReadWidth / 1280;
                const int y = (kTop[band] + kHeight / 2) * kReadHeight / 720;
                if (grey[std::size_t(y) * kReadWidth + x] > 128) rows[band] |= 1u << bit;
            }
        if ((rows[0] ^ rows[1]) != (1u << kBits) - 1) return -1;
        return rows[0];
    }

private:
    // In a 1280 x 720 layout, scaled to the picture.
    static constexpr int kLeft = 80, kCell = 56, kTop[2] = {100, 400}, kHeight = 200;
};

// One decoded picture of a movie: when it shows, and the mark it carries.
struct MarkedPicture {
    double time = 0;  // presentation time, seconds
    int64_t mark = -1;
};

// Every picture of the movie's video track in order, each once (no picture
// repeated or dropped to make a constant rate).
inline std::vector<MarkedPicture> markedPictures(const std::string& path) {
    std::vector<MarkedPicture> pictures;
    {
        FILE* pipe = popen(("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time -of default=nk=1:nw=1 '" + path +
                            "' 2>/dev/null")
                               .c_str(),
                           "r");
        if (!pipe) return {};
        char line[256];
        while (fgets(line, sizeof line, pipe))
            if ((line[0] >= '0' && line[0] <= '9') || line[0] == '-') pictures.push_back({std::atof(line), -1});
        pclose(pipe);
    }
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -map 0:v:0 -fps_mode passthrough -enc_time_base -1 -vf scale=" +
                                std::to_string(TimeMark::kReadWidth) + ":" + std::to_string(TimeMark::kReadHeight) +
                                " -f rawvideo -pix_fmt gray - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {};
    std::vector<uint8_t> grey(std::size_t(TimeMark::kReadWidth) * TimeMark::kReadHeight);
    std::size_t n = 0;
    while (std::fread(grey.data(), 1, grey.size(), pipe) == grey.size()) {
        if (n < pictures.size()) pictures[n].mark = TimeMark::read(grey.data());
        ++n;
    }
    pclose(pipe);
    if (n != pictures.size()) return {};
    return pictures;
}

// The movie's sound as FFmpeg decodes it, mono at `rate`, and the time of
// its first sample.
struct DecodedSound {
    int rate = 44100;
    double start = 0;
    std::vector<float> samples;
    double timeOf(std::size_t i) const { return start + double(i) / rate; }
};

inline DecodedSound decodedSound(const std::string& path, int rate = 44100) {
    DecodedSound sound;
    sound.rate = rate;
    sound.start = number(probe(path, "a:0"), "start_time");
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -ac 1 -ar " +
                                std::to_string(rate) + " -f f32le - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return sound;
    float chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, sizeof(float), 4096, pipe)) > 0;)
        sound.samples.insert(sound.samples.end(), chunk, chunk + n);
    pclose(pipe);
    return sound;
}

// The sound of a time-marked recording at host time `t` seconds (from the
// marks' zero): a tone of amplitude 0.05 all through, and a beep of 0.5 for
// the first 60 ms of every whole second.
inline float markedSoundAt(double t) {
    const double second = t - std::floor(t);
    float v = float(0.05 * std::sin(2 * M_PI * 440.0 * t));
    if (second < 0.06) v += float(0.5 * std::sin(2 * M_PI * 1000.0 * t));
    return v;
}

// Where beeps begin: the times at which the sound rises above 0.3 after a
// tenth of a second below it (a beep cut by the start of the sound is none).
inline std::vector<double> beepOnsets(const DecodedSound& sound) {
    std::vector<double> onsets;
    const std::size_t quiet = std::size_t(sound.rate / 10);
    std::size_t below = 0;
    for (std::size_t i = 0; i < sound.samples.size(); ++i) {
        if (std::fabs(sound.samples[i]) > 0.3f) {
            if (below >= quiet) onsets.push_back(sound.timeOf(i));
            below = 0;
        } else {
            ++below;
        }
    }
    return onsets;
}

// The longest run of silence (every sample below a tenth of the tone's
// amplitude), in seconds, leaving out `margin` seconds at either end.
inline double longestSilence(const DecodedSound& sound, double margin = 0.05) {
    const std::size_t skip = std::size_t(margin * sound.rate);
    std::size_t longest = 0, run = 0;
    for (std::size_t i = skip; i + skip < sound.samples.size(); ++i) {
        run = std::fabs(sound.samples[i]) < 0.005f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return double(longest) / sound.rate;
}

// Whether the sound holds a run of silence at least `run` seconds long
// (every sample below a tenth of the tone's amplitude) between `from` and `to`
// seconds of the movie: where a capture found its microphone's sound missing.
inline bool silentWithin(const DecodedSound& sound, double from, double to, double run = 0.005) {
    const auto index = [&](double t) {
        return std::size_t(std::clamp((t - sound.start) * sound.rate, 0.0, double(sound.samples.size())));
    };
    std::size_t quiet = 0;
    for (std::size_t i = index(from), end = index(to); i < end; ++i) {
        quiet = std::fabs(sound.samples[i]) < 0.005f ? quiet + 1 : 0;
        if (double(quiet) >= run * sound.rate) return true;
    }
    return false;
}

// The content time (in the marks' milliseconds) that the pictures give movie
// time `t`: from the picture nearest to it, as far from its mark as it is
// from `t`; nothing without a picture that reads.
inline double markedTimeAt(const std::vector<MarkedPicture>& pictures, double t) {
    const MarkedPicture* nearest = nullptr;
    for (const auto& p : pictures)
        if (p.mark >= 0 && (!nearest || std::fabs(p.time - t) < std::fabs(nearest->time - t))) nearest = &p;
    if (!nearest) return NAN;
    return double(nearest->mark) + (t - nearest->time) * 1000.0;
}

}  // namespace velorin::test
