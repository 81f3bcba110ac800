// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One format a stream offers: a video format description with its frame
// durations.

#include <vector>

#include "platform/media/FormatDescription.h"
#include "platform/media/Time.h"

namespace velorin::cmio {

struct StreamFormat {
    media::FormatDescriptionRef formatDescription;
    media::Time maxFrameDuration;
    media::Time minFrameDuration;
    std::vector<media::Time> validFrameDurations;
};

}  // namespace velorin::cmio
