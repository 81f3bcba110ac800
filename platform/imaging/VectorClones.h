// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Hot row loops are built twice, for AVX2 and the baseline, and the better one
// is chosen when the program loads. Clang cannot clone function templates, so
// its builds (the fuzzers) take the baseline only. ThreadSanitizer builds do
// too: the load-time resolvers run before its runtime is up and crash.
#if defined(__clang__) || defined(__SANITIZE_THREAD__)
#define VELORIN_VECTOR_CLONES
#else
#define VELORIN_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif
