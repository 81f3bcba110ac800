// SPDX-License-Identifier: GPL-3.0-or-later
// The phone link's header and body reader on arbitrary bytes, fed in chunks
// whose sizes come from the input itself.
#include <cstddef>
#include <cstdint>

#include "sources/lan/AVMessageReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    velorin::AVMessageReader reader(
        [](const velorin::AVHeader&) {},
        [](const velorin::AVHeader& header, std::span<uint8_t> body) {
            if (body.size() > velorin::AVMessageReader::bodyLimit(header.type)) __builtin_trap();
        });
    std::size_t chunk = 1 + data[0] % 32;
    for (std::size_t at = 1; at < size; at += chunk)
        if (!reader.feed({data + at, std::min(chunk, size - at)})) break;
    return 0;
}
