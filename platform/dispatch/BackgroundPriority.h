// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Background work that may take every core it gets (thumbnails of a long
// list) runs on threads the scheduler serves after the normal ones, so the
// GUI thread and the frame road stay on time while it runs.

namespace velorin::dispatch {

// Lowers the calling thread's priority for good (to nice 10, unless it is
// lower already); only that thread: the threads the lower layers start from
// it (startThread) keep the normal priority.
void lowerToBackgroundPriority();

}  // namespace velorin::dispatch
