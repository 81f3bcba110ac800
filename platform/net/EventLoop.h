// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The network thread: one Asio I/O context run by one thread of its own.
// Socket completions of every socket made on a loop run on that thread, one
// at a time.

#include <functional>
#include <memory>
#include <thread>

namespace asio {
class io_context;
}

namespace velorin::net {

class EventLoop {
public:
    // The process's network thread, started on first use.
    static std::shared_ptr<EventLoop> shared();

    EventLoop();
    // Stops the context and joins the thread. When the last owner lets go on
    // the loop's own thread (a socket released by its last completion), the
    // thread ends by itself once that completion returns.
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Runs `task` on the network thread.
    void post(std::function<void()> task);
    bool isCurrent() const;

    asio::io_context& context();

private:
    struct State;
    std::shared_ptr<State> state_;  // also held by the thread while it runs
};

using EventLoopRef = std::shared_ptr<EventLoop>;

}  // namespace velorin::net
