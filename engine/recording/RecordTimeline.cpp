// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/RecordTimeline.h"

#include <algorithm>

namespace velorin {

void RecordTimeline::reset() {
    started_ = false;
    origin_ = 0;
    cuts_.clear();
}

void RecordTimeline::start(int64_t origin) {
    started_ = true;
    origin_ = origin;
}

void RecordTimeline::pause(int64_t at) {
    if (paused()) return;
    // Cuts follow each other: a press stamped before the last resume starts there.
    if (!cuts_.empty()) at = std::max(at, cuts_.back().to);
    cuts_.push_back({at, kOpen});
}

void RecordTimeline::resume(int64_t at, int64_t step) {
    if (!paused()) return;
    Span& cut = cuts_.back();
    at = std::max(at, cut.from);
    if (step > 0 && started_ && at > origin_) {
        const int64_t from = std::max(cut.from, origin_);
        at = from + (at - from + step - 1) / step * step;
    }
    cut.to = at;
}

std::optional<RecordTimeline::Span> RecordTimeline::kept(Span span) const {
    if (!started_) return std::nullopt;
    // The kept pieces lie between the zero, the cuts and the end of time.
    int64_t pieceFrom = origin_;
    for (std::size_t i = 0; i <= cuts_.size(); ++i) {
        const int64_t pieceTo = i < cuts_.size() ? cuts_[i].from : kOpen;
        const int64_t from = std::max(span.from, pieceFrom), to = std::min(span.to, pieceTo);
        if (from < to) return Span{from, to};
        if (i == cuts_.size() || cuts_[i].to == kOpen) break;
        pieceFrom = std::max(pieceFrom, cuts_[i].to);
    }
    return std::nullopt;
}

std::optional<int64_t> RecordTimeline::fileTime(int64_t t) const {
    if (!started_ || t < origin_) return std::nullopt;
    int64_t cut = 0;
    for (const auto& c : cuts_) {
        if (t >= c.from && t < c.to) return std::nullopt;
        // What of the cut lies after the zero and before `t`.
        const int64_t from = std::max(c.from, origin_), to = std::min(c.to, t);
        if (from < to) cut += to - from;
    }
    return t - origin_ - cut;
}

}  // namespace velorin
