// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/EventLoop.h"

#include <asio.hpp>
#include <exception>
#include <string>

#include "platform/dispatch/StartThread.h"
#include "platform/log/Log.h"

namespace velorin::net {

struct EventLoop::State {
    asio::io_context context{1};
    asio::executor_work_guard<asio::io_context::executor_type> guard{context.get_executor()};
    std::thread thread;
};

std::shared_ptr<EventLoop> EventLoop::shared() {
    // Kept for the life of the process: sockets of the shared services use it
    // until exit.
    static auto* loop = new std::shared_ptr<EventLoop>(std::make_shared<EventLoop>());
    return *loop;
}

EventLoop::EventLoop() : state_(std::make_shared<State>()) {
    state_->thread = dispatch::startThread([state = state_] {
        for (;;) {
            try {
                state->context.run();
                return;
            } catch (const std::exception& error) {
                log::error(std::string("network thread: ") + error.what());
            }
        }
    });
}

EventLoop::~EventLoop() {
    state_->guard.reset();
    state_->context.stop();
    if (isCurrent()) {
        // A thread cannot wait for itself: it keeps the state and frees it
        // when run() returns after the completion that got here.
        state_->thread.detach();
        return;
    }
    if (state_->thread.joinable()) state_->thread.join();
}

void EventLoop::post(std::function<void()> task) { asio::post(state_->context, std::move(task)); }

bool EventLoop::isCurrent() const { return state_->thread.get_id() == std::this_thread::get_id(); }

asio::io_context& EventLoop::context() { return state_->context; }

}  // namespace velorin::net
