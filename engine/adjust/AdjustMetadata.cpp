// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/AdjustMetadata.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace velorin {

// Copies, swaps and converts the label under one mutex. It is not recursive, so none of these
// methods may call another while holding it.
AdjustLabel AdjustMetadata::adjustLabel() const {
    std::lock_guard lock(labelMutex_);
    return label_;
}

void AdjustMetadata::setAdjustLabel(AdjustLabel label) {
    std::lock_guard lock(labelMutex_);
    label_.swap(label);
    // The old value is released here, after the lock.
}

int64_t AdjustMetadata::integerLabel() const {
    std::lock_guard lock(labelMutex_);
    if (auto value = std::get_if<int64_t>(&label_)) return *value;
    if (auto value = std::get_if<float>(&label_)) {
        // Beyond +-2^63 the conversion is undefined: such values count as 0.
        if (!std::isfinite(*value) || std::fabs(*value) >= 9.2e18f) return 0;
        return static_cast<int64_t>(*value);
    }
    if (auto text = std::get_if<std::string>(&label_)) {
        // strtoll sets errno on overflow but does not clear it on success; a stale ERANGE would
        // turn a good number into 0.
        errno = 0;
        // "12px" gives 12, and text without a leading number gives 0.
        const long long value = std::strtoll(text->c_str(), nullptr, 10);
        return errno == ERANGE ? 0 : value;
    }
    return 0;
}

std::optional<float> AdjustMetadata::floatLabel() const {
    std::lock_guard lock(labelMutex_);
    if (auto value = std::get_if<float>(&label_)) return *value;
    // Beyond 2^24 an Int may round: 16777217 becomes 16777216.
    if (auto value = std::get_if<int64_t>(&label_)) return static_cast<float>(*value);
    return std::nullopt;
}

}  // namespace velorin
