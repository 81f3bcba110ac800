// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Work shared out in even shares among the threads of OpenCV's pool: one
// share a thread, in a single turn of the pool (within it, OpenCV's nested
// loops run on the calling thread).

#include <opencv2/core.hpp>

#include <algorithm>

#include "platform/ml/RunningThreads.h"

namespace velorin::ml {

// The most shares a piece of work is cut into.
constexpr long kMaxShares = 64;

// The shares for work that is worth cutting into at most `most` shares: one
// a running thread, at least one.
inline long sharesOf(long most) { return std::clamp(std::min(runningThreads(), most), 1L, kMaxShares); }

// `part(first, last, i)` for each of `shares` even shares [first, last) of
// [0, count), i the share's index, one a turn of OpenCV's thread pool.
template <class Part>
void forShares(long count, long shares, const Part& part) {
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(shares)),
        [&](const cv::Range& range) {
            for (long i = range.start; i < range.end; ++i)
                part(static_cast<int>(count * i / shares), static_cast<int>(count * (i + 1) / shares), i);
        },
        static_cast<double>(shares));
}

}  // namespace velorin::ml
