// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/AudioDataExchangeCenter.h"

namespace velorin {

AudioDataExchangeCenter& AudioDataExchangeCenter::shareAudioDataExchangeCenter() {
    // Never destroyed: producer threads may still put buffers while the process exits.
    static auto* instance = new AudioDataExchangeCenter;
    return *instance;
}

}  // namespace velorin
