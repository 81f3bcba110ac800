// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include <memory>
#include <mutex>

#include "sources/screen/ScreenCapture.h"

namespace velorin {

// Holds the display capture in use (one per process, made on first use).
class ScreenManager {
public:
    static ScreenManager& shared();

    std::shared_ptr<ScreenCapture> screenCapture() const;
    void setScreenCapture(std::shared_ptr<ScreenCapture> capture);

private:
    ScreenManager() = default;
    mutable std::mutex mutex_;
    std::shared_ptr<ScreenCapture> screenCapture_;
};

}  // namespace velorin
