// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which code computes the networks' convolutions on this CPU: always 32-bit
// floats, with the widest instruction set oneDNN takes here (held lower by
// ONEDNN_MAX_CPU_ISA, as tests do to stand in for an older CPU).

#include <string>

namespace velorin::ml {

// "fp32 on oneDNN, AVX-512 with VNNI", "fp32 on oneDNN, AVX2", ... or
// "fp32 on oneDNN, plain code" below AVX2.
std::string computePath();

// Logs `computePath()` the first time it is called in the process.
void logComputePathOnce();

}  // namespace velorin::ml
