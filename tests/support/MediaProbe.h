// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test helpers around movie files: ffprobe's view of a stream or the
// container, ffmpeg's decoding faults and its picture at a time, synthetic BGRA
// pictures and a sine tone.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/media/SampleBuffer.h"

namespace velorin::test {

// key=value pairs ffprobe prints for one stream ("v:0", "a:0") or, with an
// empty selector, for the container.
inline std::map<std::string, std::string> probe(const std::string& path, const std::string& streams) {
    std::string command = "ffprobe -v error ";
    if (streams.empty()) command += "-show_format";
    else command += "-count_frames -select_streams " + streams + " -show_streams";
    command += " -of default=noprint_wrappers=1 '" + path + "' 2>/dev/null";
    std::map<std::string, std::string> values;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return values;
    char line[4096];
    while (fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        const auto eq = text.find('=');
        if (eq != std::string::npos) values.emplace(text.substr(0, eq), text.substr(eq + 1));
    }
    pclose(pipe);
    return values;
}

// The movie's picture at `seconds` as FFmpeg decodes it, in BGRA at the
// track's own size (width x height, from probe); none when there is none.
inline media::PixelBufferRef pictureAt(const std::string& path, double seconds, int width, int height) {
    if (width < 1 || height < 1) return nullptr;
    const std::string command = "ffmpeg -nostdin -v quiet -ss " + std::to_string(seconds) + " -i '" + path +
                                "' -frames:v 1 -f rawvideo -pix_fmt bgra - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return nullptr;
    auto picture = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    bool whole = true;
    for (int y = 0; y < height && whole; ++y)
        whole = std::fread(picture->baseAddress() + std::size_t(y) * picture->bytesPerRow(), 1, std::size_t(width) * 4,
                           pipe) == std::size_t(width) * 4;
    pclose(pipe);
    return whole ? picture : nullptr;
}

// What ffmpeg reports while it decodes every packet of every track; empty
// for a file that plays through without a fault.
inline std::string decodeErrors(const std::string& path) {
    const std::string command = "ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1";
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "cannot run ffmpeg";
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) text.append(chunk, n);
    if (pclose(pipe) != 0 && text.empty()) text = "ffmpeg failed";
    return text;
}

// The durations a movie's header holds, as mediainfo reads them: the
// movie's and each track's in milliseconds, each track's media duration in
// its own time scale. Empty when mediainfo cannot read the file.
struct HeaderDurations {
    struct Track {
        double milliseconds = -1;
        double timescale = -1, media = -1;
    };
    double movieMilliseconds = -1;
    std::vector<Track> tracks;  // in the header's order
};
inline HeaderDurations headerDurations(const std::string& path) {
    HeaderDurations found;
    FILE* pipe = popen(("mediainfo --Details=1 '" + path + "' 2>/dev/null").c_str(), "r");
    if (!pipe) return found;
    // The number after `label` on a line.
    const auto after = [](const std::string& line, const std::string& label) {
        const auto at = line.find(label);
        return at == std::string::npos ? -1.0 : std::atof(line.c_str() + at + label.size());
    };
    enum { none, movie, media } in = none;
    char text[4096];
    while (fgets(text, sizeof text, pipe)) {
        const std::string line(text);
        if (line.find("Movie header") != std::string::npos) {
            in = movie;
        } else if (line.find("Track Header - ") != std::string::npos) {
            found.tracks.emplace_back();
            const auto ms = line.find(") - ");
            found.tracks.back().milliseconds = ms == std::string::npos ? -1 : std::atof(line.c_str() + ms + 4);
            in = none;
        } else if (line.find("Media Header") != std::string::npos && line.find("Video Media") == std::string::npos &&
                   line.find("Sound Media") == std::string::npos && !found.tracks.empty()) {
            in = media;
        } else if (in == movie && line.find("Duration:") != std::string::npos) {
            found.movieMilliseconds = after(line, "Duration:");
            in = none;
        } else if (in == media && line.find("Time scale:") != std::string::npos) {
            found.tracks.back().timescale = after(line, "Time scale:");
        } else if (in == media && line.find("Duration:") != std::string::npos) {
            found.tracks.back().media = after(line, "Duration:");
            in = none;
        }
    }
    pclose(pipe);
    return found;
}

// Whether the file holds `text` (x264 writes its settings into the stream).
inline bool contains(const std::string& path, const std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::string bytes;
    char chunk[65536];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.append(chunk, n);
    std::fclose(file);
    return bytes.find(text) != std::string::npos;
}

inline double number(const std::map<std::string, std::string>& values, const std::string& key) {
    const auto it = values.find(key);
    return it == values.end() ? -1.0 : std::atof(it->second.c_str());
}

// A BGRA picture of one colour.
inline media::PixelBufferRef solid(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
            p[0] = b, p[1] = g, p[2] = r, p[3] = a;
        }
    return buffer;
}

// A BGRA picture: a gradient, a bar moved by `index` and pseudo-random grain,
// so the encoder has real work to do.
inline media::PixelBufferRef makePicture(int width, int height, int index) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    uint32_t seed = 2463534242u + static_cast<uint32_t>(index) * 977u;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const bool bar = ((x + index * 16) % width) < width / 8;
            row[4 * x + 0] = static_cast<uint8_t>(bar ? 255 : (x * 255 / width) ^ (seed & 1));
            row[4 * x + 1] = static_cast<uint8_t>((y * 255 / height) ^ ((seed >> 8) & 1));
            row[4 * x + 2] = static_cast<uint8_t>(bar ? 40 : 128 + ((seed >> 16) & 1));
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

// `frames` frames of a 440 Hz stereo tone, 16-bit at 44100 Hz, starting at
// sample `first`, stamped `pts`.
inline media::SampleBufferRef makeTone(int64_t first, int frames, media::Time pts) {
    static const auto format = media::FormatDescription::audio(media::AudioStreamBasicDescription::pcm(44100, 2, false));
    auto data = std::make_shared<std::vector<uint8_t>>(static_cast<std::size_t>(frames) * 4);
    auto* samples = reinterpret_cast<int16_t*>(data->data());
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(first + i) / 44100.0;
        const auto v = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 440.0 * t)));
        samples[2 * i] = v;
        samples[2 * i + 1] = v;
    }
    return media::SampleBuffer::createAudio(format, data, frames, pts);
}

// A fresh folder under the build tree, removed by the destructor.
class TempDir {
public:
    TempDir() {
        std::string pattern = std::filesystem::temp_directory_path() / "velorin-test-XXXXXX";
        path_ = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string path_;
};

}  // namespace velorin::test
