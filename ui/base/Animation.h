// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Durations of the views' animations. Tests switch animations off, so every
// animation ends at once (duration 0) and its end value is there to check.

namespace velorin::ui {

// The spring of a growing or moving view, and the ease-in-out of a switch.
inline constexpr int kSpringMilliseconds = 500;
inline constexpr int kEaseInOutMilliseconds = 350;

// `nominal`, or 0 while animations are off.
int animationDuration(int nominal);
void setAnimationsEnabled(bool on);
bool animationsEnabled();

}  // namespace velorin::ui
