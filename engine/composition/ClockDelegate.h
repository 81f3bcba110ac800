// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velorin {

// Receives one call a clock period.
class ClockDelegate {
public:
    virtual ~ClockDelegate() = default;
    virtual void onTick() = 0;
};

}  // namespace velorin
