// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether this processor has the vector units the hand-written kernels of
// the models need: AVX2 and FMA. VELORIN_NO_AVX2=1 in the environment makes
// it false (CpuFeatures.h), so that a machine with them runs the other paths
// (tests of those).

#include "platform/imaging/CpuFeatures.h"

namespace velorin::ml {

inline bool cpuHasAvx2AndFma() {
#if defined(__x86_64__)
    static const bool has = imaging::cpuHasAvx2() && __builtin_cpu_supports("fma");
    return has;
#else
    return false;
#endif
}

}  // namespace velorin::ml
