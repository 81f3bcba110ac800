// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/RunningThreads.h"

#include <opencv2/core.hpp>
#include <sched.h>

#include <algorithm>

namespace velorin::ml {

// Takes the smaller of OpenCV's thread count and the processors in the calling thread's affinity
// mask, or the former alone if the mask cannot be read.
long runningThreads() {
    long threads = std::max(1, cv::getNumThreads());
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) threads = std::min<long>(threads, std::max(1, CPU_COUNT(&set)));
    return threads;
}

}  // namespace velorin::ml
