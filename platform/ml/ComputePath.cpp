// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/ComputePath.h"

#include <mutex>

#include <oneapi/dnnl/dnnl.hpp>

#include "platform/log/Log.h"

namespace velorin::ml {

namespace {
// Turns the instruction set oneDNN reports as in effect into a readable phrase, which is joined to
// a fixed prefix and logged once per process.
const char* instructionSetName(dnnl::cpu_isa isa) {
    switch (isa) {
        case dnnl::cpu_isa::avx512_core_amx: return "AVX-512 with AMX";
        case dnnl::cpu_isa::avx512_core_bf16: return "AVX-512 with VNNI and BF16";
        case dnnl::cpu_isa::avx512_core_vnni: return "AVX-512 with VNNI";
        case dnnl::cpu_isa::avx512_core: return "AVX-512";
        case dnnl::cpu_isa::avx2_vnni: return "AVX2 with VNNI";
        case dnnl::cpu_isa::avx2: return "AVX2";
        case dnnl::cpu_isa::avx: return "AVX";
        case dnnl::cpu_isa::sse41: return "SSE4.1";
        // Also covers any instruction set without a case above.
        default: return "plain code";
    }
}
}  // namespace

std::string computePath() {
    return std::string("fp32 on oneDNN, ") + instructionSetName(dnnl::get_effective_cpu_isa());
}

void logComputePathOnce() {
    static std::once_flag once;
    // Every DnnlConvolutionScope calls this as it is constructed; call_once keeps the line single
    // even when threads arrive together.
    std::call_once(once, [] { log::info("AI convolutions: " + computePath()); });
}

}  // namespace velorin::ml
