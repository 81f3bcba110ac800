// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the Annex-B scanner and, cut into units, to the
// access-unit assembler on its own (every placement, gathering, sample and
// end of a stream, with no decoding in the way) and to the phone decoder. The
// decoder starts from valid 64x64 parameter sets so that the fuzzer's slices
// reach the decompression session too, each picture's first marked, and the
// stream may end anywhere (the link closing) before it goes on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/log/Log.h"
#include "sources/h264/AccessUnitAssembler.h"
#include "sources/h264/H264VideoDecoder.h"
#include "sources/h264/WZH264Decoder.h"

using namespace velorin;

namespace {

// Baseline SPS of 4x4 macroblocks and a PPS.
const std::vector<uint8_t> kSps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x28, 0xDA, 0x10, 0x99};
const std::vector<uint8_t> kPps{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};

// Units: a one-byte length, then that many bytes behind a start code.
std::vector<std::vector<uint8_t>> unitsOf(const uint8_t* data, std::size_t size) {
    std::vector<std::vector<uint8_t>> units;
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = data[at++];
        const std::size_t take = n < size - at ? n : size - at;
        std::vector<uint8_t> unit{0, 0, 0, 1};
        unit.insert(unit.end(), data + at, data + at + take);
        at += take;
        units.push_back(std::move(unit));
    }
    return units;
}

// The assembler as the decoder drives it; each sample taken is walked unit
// by unit, as the session would read it.
void assemble(const std::vector<std::vector<uint8_t>>& units) {
    AccessUnitAssembler assembler;
    std::size_t walked = 0;
    auto walk = [&](const AccessUnitAssembler::Sample& sample) {
        for (const auto part : {sample.gathered, sample.last}) {
            for (std::size_t p = 0; p + 4 <= part.size();) {
                const std::size_t n = std::size_t{part[p]} << 24 | std::size_t{part[p + 1]} << 16 |
                                      std::size_t{part[p + 2]} << 8 | part[p + 3];
                if (n > part.size() - p - 4) __builtin_trap();  // a unit past its sample
                walked += n;
                p += 4 + n;
            }
        }
    };
    for (std::vector<uint8_t> unit : units) {
        if (unit.size() < 5) continue;
        const uint32_t n = static_cast<uint32_t>(unit.size() - 4);
        unit[0] = n >> 24, unit[1] = n >> 16, unit[2] = n >> 8, unit[3] = n;
        const auto placement = assembler.place(std::span(unit).subspan(4));
        if (placement.orphan) continue;
        const int type = unit[4] & 0x1F;
        if (type == 7 || type == 8) continue;
        if (type >= 1 && type <= 5)
            walk(assembler.take(unit));
        else
            assembler.gather(unit);
        if (unit.size() > 5 && unit[5] == 0xFF) assembler.finish();  // the link may end anywhere
    }
    assembler.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        log::setEcho(false);
        return true;
    }();
    (void)quiet;
    H264VideoDecoder scanner;
    scanner.analyticalData(data, static_cast<int64_t>(size));

    const auto units = unitsOf(data, size);
    assemble(units);

    auto decoder = WZH264Decoder::initWithChannel(std::make_shared<Channel>());
    std::vector<uint8_t> sps = kSps, pps = kPps;
    decoder->decode(sps);
    decoder->decode(pps);
    for (std::vector<uint8_t> unit : units) {
        const bool end = unit.size() > 5 && unit[5] == 0xFF;
        decoder->decode(unit);
        if (end) decoder->flush();
    }
    decoder->waitForAsynchronousFrames();
    return 0;
}
