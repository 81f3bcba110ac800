// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Starting a thread that a lower layer keeps for its own work (a queue's, the
// timers', the descriptor watcher's, the network's), whichever thread first
// needs it: one that lowered itself to background priority included.

#include <functional>
#include <thread>

namespace velorin::dispatch {

// Starts `body` on a new thread and hands that thread back, as std::thread
// does (joinable; std::system_error when no thread can be made).
//
// Guarantee: the thread is never born at background priority because its
// caller lowered itself with lowerToBackgroundPriority(); it gets the nice of
// the process's normal threads (that of the first thread that ever lowered
// itself, as it was just before), and its name, processors and signal mask
// from the caller as with std::thread. A caller that never lowered itself
// makes the thread itself, exactly as std::thread would; a lowered caller
// waits while a thread of normal priority makes it.
std::thread startThread(std::function<void()> body);

}  // namespace velorin::dispatch
