// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureThread.h"

#include <pthread.h>

namespace velorin::avfoundation {

// Names reader threads and ends them. The label is cut to 15 bytes because Linux refuses a longer
// thread name.
void nameCaptureThread(const std::string& label) { pthread_setname_np(pthread_self(), label.substr(0, 15).c_str()); }

void endCaptureThread(std::mutex& mutex, std::atomic<bool>& running, std::thread& reader,
                      const std::function<void()>& wake) {
    std::thread ending;
    {
        std::lock_guard lock(mutex);
        running.store(false);
        if (wake) wake();
        // Moving the handle out under the lock leaves `reader` empty, so a second caller finds
        // nothing to join. The join waits outside the lock, as the reader may need the mutex.
        ending = std::move(reader);
    }
    if (!ending.joinable()) return;
    if (ending.get_id() == std::this_thread::get_id()) ending.detach();
    else ending.join();
}

}  // namespace velorin::avfoundation
