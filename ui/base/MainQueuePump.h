// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drains the dispatch main queue from Qt's event loop: while a pump lives,
// work queued on the main queue from any thread posts one event to the GUI
// thread, and that event runs drainMainQueue(). Make it on the GUI thread,
// after the application object, and let it end before the application does.

#include <memory>

namespace velorin::ui {

class MainQueuePump {
public:
    // Makes the calling thread the main thread and installs the wake-up.
    MainQueuePump();
    // Removes the wake-up; events already posted do nothing.
    ~MainQueuePump();
    MainQueuePump(const MainQueuePump&) = delete;
    MainQueuePump& operator=(const MainQueuePump&) = delete;

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace velorin::ui
