// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The reader threads of capture sessions: named after their queue label, and
// ended by clearing the session's running flag and joining.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace velorin::avfoundation {

// Names the calling thread (as much of the label as a thread name holds).
void nameCaptureThread(const std::string& label);

// Clears `running` under `mutex` (and there runs `wake`, which rouses a reader
// that sleeps), then waits for `reader` outside it. From the reader itself (a
// delegate stopping its session) the thread is let go instead.
void endCaptureThread(std::mutex& mutex, std::atomic<bool>& running, std::thread& reader,
                      const std::function<void()>& wake = {});

}  // namespace velorin::avfoundation
