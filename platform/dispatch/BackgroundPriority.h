// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background work that may take every core it gets (thumbnails of a long
// list) runs on threads the scheduler serves after the normal ones, so the
// GUI thread and the frame road stay on time while it runs.

namespace velorin::dispatch {

// The nice of background threads: a few steps below the normal threads, so
// they yield to them on a shared core, yet not so far that the programs
// beside the application, at the normal nice, starve them (the effects that
// run there would fall ever behind a call beside a busy program).
inline constexpr int kBackgroundNice = 3;

// Lowers the calling thread's priority for good (to kBackgroundNice, unless
// it is lower already); only that thread: the threads the lower layers start
// from it (startThread) keep the normal priority.
void lowerToBackgroundPriority();

}  // namespace velorin::dispatch
