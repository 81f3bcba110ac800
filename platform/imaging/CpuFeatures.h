// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Run-time choice of the hand-vectorised kernels: a function marked
// VELORIN_AVX2 may only be called where cpuHasAvx2() is true. The check runs
// on first use, not at load time, so sanitizer builds can take these kernels.
// VELORIN_NO_AVX2=1 in the environment makes it false, so a machine with AVX2
// can run the plain loops where the kernels are chosen (tests of that path).

#if defined(__x86_64__)
#define VELORIN_AVX2 __attribute__((target("avx2")))
#define VELORIN_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline
#endif

#include <cstdlib>
#include <string_view>

namespace velorin::imaging {

inline bool cpuHasAvx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        const char* off = std::getenv("VELORIN_NO_AVX2");
        if (off && *off && std::string_view(off) != "0") return false;
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

}  // namespace velorin::imaging
