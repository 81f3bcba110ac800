// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader threads of capture sessions: named after their queue label, and
// ended by clearing the session's running flag and joining.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace velorin::avfoundation {

// Names the calling thread (as much of the label as a thread name holds).
void nameCaptureThread(const std::string& label);

// Clears `running` under `mutex`, then waits for `reader` outside it. From the
// reader itself (a delegate stopping its session) the thread is let go instead.
void endCaptureThread(std::mutex& mutex, std::atomic<bool>& running, std::thread& reader);

}  // namespace velorin::avfoundation
