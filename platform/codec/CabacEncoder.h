// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The arithmetic coder of H.264's CABAC, writing into a BitWriter: bins in
// contexts the caller keeps, and terminating bins.

#include <cstdint>

#include "platform/codec/BitWriter.h"

namespace velorin::codec {

class CabacEncoder {
public:
    // A context's probability state, made from its (m, n) pair at a slice QP.
    struct Context {
        uint8_t state = 0;
        uint8_t mostProbable = 0;
        static Context make(int m, int n, int sliceQp);
    };

    explicit CabacEncoder(BitWriter& out) : out_(out) {}
    // Codes one bin in a context, and moves the context's state on.
    void decision(Context& context, uint32_t bin);
    // A bin coded with the terminating context; 1 flushes the coder (the
    // last bit written is then 1, the stop bit at a slice's end).
    void terminate(uint32_t bin);

private:
    void renormalize();
    void put(uint32_t b);
    BitWriter& out_;
    uint32_t low_ = 0;
    uint32_t range_ = 510;
    bool first_ = true;
    uint32_t outstanding_ = 0;
};

}  // namespace velorin::codec
