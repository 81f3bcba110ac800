// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/Animation.h"

#include <atomic>

namespace velorin::ui {
namespace {
// Keeps one process-wide switch that turns requested durations into 0 while off; relaxed ordering
// is enough because the flag guards no other data.
std::atomic<bool> enabled{true};
}

int animationDuration(int nominal) { return enabled.load(std::memory_order_relaxed) ? nominal : 0; }
void setAnimationsEnabled(bool on) { enabled.store(on, std::memory_order_relaxed); }
bool animationsEnabled() { return enabled.load(std::memory_order_relaxed); }

}  // namespace velorin::ui
