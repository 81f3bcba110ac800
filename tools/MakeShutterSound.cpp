// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the camera's shutter sound: a synthesized two-stage click (the blade
// opening, then closing 70 ms later), each a burst of decaying noise over a
// short low thump, as a 44100 Hz mono 16-bit WAVE file. The output is the same
// on every run.
//
//   velorin_make_shutter_sound <output.wav>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kLength = 0.16;  // seconds

struct Click {
    double start;     // seconds
    double loudness;  // 0..1
};

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
void putTag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.wav>\n", argv[0]);
        return 2;
    }
    const int frames = static_cast<int>(kLength * kRate);
    std::vector<double> signal(frames, 0.0);
    const Click clicks[] = {{0.004, 1.0}, {0.074, 0.7}};
    uint32_t seed = 0x9e3779b9u;
    for (const Click& click : clicks) {
        double low = 0.0;  // one-pole low-pass state: takes the hiss off the noise
        for (int i = static_cast<int>(click.start * kRate); i < frames; ++i) {
            const double t = double(i) / kRate - click.start;
            if (t > 0.06) break;
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            const double noise = double(seed) / 2147483648.0 - 1.0;
            low += 0.35 * (noise - low);
            const double burst = low * std::exp(-t / 0.006);
            const double thump = std::sin(2.0 * M_PI * 180.0 * t) * std::exp(-t / 0.012);
            signal[i] += click.loudness * (0.8 * burst + 0.35 * thump);
        }
    }
    std::vector<uint8_t> out;
    const uint32_t dataBytes = static_cast<uint32_t>(frames) * 2;
    putTag(out, "RIFF");
    put32(out, 36 + dataBytes);
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // integer PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    putTag(out, "data");
    put32(out, dataBytes);
    for (double s : signal) {
        const double clipped = s > 1.0 ? 1.0 : (s < -1.0 ? -1.0 : s);
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(clipped * 26000.0))));
    }
    FILE* file = std::fopen(argv[1], "wb");
    if (!file || std::fwrite(out.data(), 1, out.size(), file) != out.size() || std::fclose(file) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
