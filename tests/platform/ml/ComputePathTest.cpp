// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/ComputePath.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace velorin::ml {

// Run a second time with oneDNN held to AVX2: the path then says so, as it
// would on a CPU without AVX-512 or VNNI.
TEST(ComputePath, NamesFloatsAndTheInstructionSetOneDnnUses) {
    const std::string path = computePath();
    EXPECT_EQ(path.rfind("fp32 on oneDNN, ", 0), 0u) << path;
    const char* cap = std::getenv("ONEDNN_MAX_CPU_ISA");
    if (cap && std::string(cap) == "AVX2") {
        EXPECT_TRUE(path == "fp32 on oneDNN, AVX2" || path == "fp32 on oneDNN, AVX" ||
                    path == "fp32 on oneDNN, SSE4.1" || path == "fp32 on oneDNN, plain code")
            << path;
    }
}

}  // namespace velorin::ml
