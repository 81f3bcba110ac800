// SPDX-License-Identifier: GPL-3.0-or-later
// Feeds arbitrary bytes to the Annex-B scanner and, cut into units, to the
// phone decoder. The decoder starts from valid 64x64 parameter sets so that
// the fuzzer's slices reach the decompression session too.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/log/Log.h"
#include "sources/h264/H264VideoDecoder.h"
#include "sources/h264/WZH264Decoder.h"

using namespace velorin;

namespace {

// Baseline SPS of 4x4 macroblocks and a PPS.
const std::vector<uint8_t> kSps{0, 0, 0, 1, 0x67, 0x42, 0x00, 0x28, 0xDA, 0x10, 0x99};
const std::vector<uint8_t> kPps{0, 0, 0, 1, 0x68, 0xCE, 0x3C, 0x80};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        log::setEcho(false);
        return true;
    }();
    (void)quiet;
    H264VideoDecoder scanner;
    scanner.analyticalData(data, static_cast<int64_t>(size));

    auto decoder = WZH264Decoder::initWithChannel(std::make_shared<Channel>());
    std::vector<uint8_t> sps = kSps, pps = kPps;
    decoder->decode(sps);
    decoder->decode(pps);
    // Units: a one-byte length, then that many bytes behind a start code.
    std::size_t at = 0;
    while (at < size) {
        const std::size_t n = data[at++];
        const std::size_t take = n < size - at ? n : size - at;
        std::vector<uint8_t> unit{0, 0, 0, 1};
        unit.insert(unit.end(), data + at, data + at + take);
        at += take;
        decoder->decode(unit);
    }
    decoder->waitForAsynchronousFrames();
    return 0;
}
