// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One clock for both tracks of a recording. Pictures and sound come with
// host times (CLOCK_MONOTONIC nanoseconds: when a picture's content was
// captured, when a sound was heard); this maps them to the file's time. The
// file's zero is the capture time of its first picture, and a pause cuts the
// span from its press to its resume out of both tracks alike, so that what
// happened at one moment is seen and heard at one moment of the file,
// however long the pauses and whenever they come.

#include <cstdint>
#include <optional>
#include <vector>

namespace velorin {

class RecordTimeline {
public:
    // A span of host time.
    struct Span {
        int64_t from = 0, to = 0;
    };

    // No zero yet, no cuts.
    void reset();
    bool started() const { return started_; }
    // The file's zero at host time `origin`.
    void start(int64_t origin);
    // A cut from `at` until the resume; a pause while paused, or a resume
    // while not, changes nothing. With a `step`, the resume comes later as
    // much as makes the cut's part after the zero a whole number of steps
    // (the pictures' period: those after the resume keep the grid of those
    // before it).
    void pause(int64_t at);
    void resume(int64_t at, int64_t step = 0);
    bool paused() const { return !cuts_.empty() && cuts_.back().to == kOpen; }

    // The first part of `span` that the file keeps (after its zero, outside
    // the cuts); nothing when it keeps none of it.
    std::optional<Span> kept(Span span) const;
    // Where host time `t` is in the file, in nanoseconds; nothing before its
    // zero or inside a cut.
    std::optional<int64_t> fileTime(int64_t t) const;

private:
    static constexpr int64_t kOpen = INT64_MAX;

    bool started_ = false;
    int64_t origin_ = 0;
    std::vector<Span> cuts_;  // in order; the last one open while paused
};

}  // namespace velorin
