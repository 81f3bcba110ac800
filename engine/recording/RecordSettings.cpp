// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/recording/RecordSettings.h"

namespace velorin {

RecordSize recordSizeForResolution(const std::string& resolution) {
    if (resolution == "1080") return {1920, 1080};
    if (resolution == "4K") return {3840, 2160};
    return {1280, 720};
}

}  // namespace velorin
