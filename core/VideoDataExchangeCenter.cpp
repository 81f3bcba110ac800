// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/VideoDataExchangeCenter.h"

namespace velorin {

VideoDataExchangeCenter& VideoDataExchangeCenter::shareVideoDataExchangeCenter() {
    // Never destroyed: producer threads may still put buffers while the process exits.
    static auto* instance = new VideoDataExchangeCenter;
    return *instance;
}

}  // namespace velorin
