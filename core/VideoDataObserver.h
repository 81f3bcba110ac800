// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/SampleBufferObserver.h"

namespace velorin {

// Registered in the video hub under a channel's identifier; created without a
// delegate, which its creator sets afterwards.
class VideoDataObserver final : public SampleBufferObserver {};

}  // namespace velorin
