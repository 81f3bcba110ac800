// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How long the application's GUI thread stops, seen from outside as a window
// manager sees it: a thread of the test sends the window _NET_WM_PING
// messages, a few milliseconds apart, on a connection of its own, and times
// the answers, which Qt sends from the GUI thread's event loop. The longest
// wait for an answer is the GUI thread's longest gap (to the probe's step).
// A ping to a window that has gone is never answered: such a wait lasts
// until the probe stops, or until the window that took its place (follow())
// answers.

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace velorin::testing {

class GuiThreadProbe {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kStep = std::chrono::milliseconds(4);

    // Starts pinging `window` on the X server of DISPLAY; false when the
    // server cannot be reached.
    bool start(unsigned long window) {
        // XCB rather than Xlib: a ping to a window that has gone is an error
        // event to skip here, where Xlib would end the process.
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            connection_ = nullptr;
            return false;
        }
        window_ = static_cast<xcb_window_t>(window);
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    ~GuiThreadProbe() { stop(); }

    // Pings `window` from now on; its first answer ends every earlier wait.
    void follow(unsigned long window) { window_ = static_cast<xcb_window_t>(window); }

    // Stops pinging; waits left unanswered count up to now.
    void stop() {
        if (!running_.exchange(false)) return;
        thread_.join();
        const auto end = Clock::now();
        std::lock_guard lock(mutex_);
        for (std::size_t i = answered_; i < sent_.size(); ++i) longest_ = std::max(longest_, end - sent_[i]);
        unanswered_ = sent_.size() - answered_;
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    // The longest wait for an answer so far, in milliseconds.
    double longestGapMs() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double, std::milli>(longest_).count();
    }
    std::size_t pings() const {
        std::lock_guard lock(mutex_);
        return sent_.size();
    }
    // After stop(): pings never answered.
    std::size_t unanswered() const {
        std::lock_guard lock(mutex_);
        return unanswered_;
    }

private:
    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : 0;
        free(reply);
        return atom;
    }

    void run() {
        xcb_connection_t* c = connection_;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Qt answers to the root window, for the window manager, with the
        // StructureNotify mask: a client that selects it there hears it too.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
        const xcb_atom_t protocols = atom("WM_PROTOCOLS"), ping = atom("_NET_WM_PING");
        auto next = Clock::now();
        while (running_) {
            const xcb_window_t window = window_;
            if (Clock::now() >= next) {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = window;
                event.type = protocols;
                event.data.data32[0] = ping;
                {
                    std::lock_guard lock(mutex_);
                    event.data.data32[1] = static_cast<uint32_t>(sent_.size());  // the ping's number as its time
                    sent_.push_back(Clock::now());
                }
                event.data.data32[2] = window;
                xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
                xcb_flush(c);
                next += kStep;
            }
            pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
            poll(&p, 1, 1);
            while (xcb_generic_event_t* reply = xcb_poll_for_event(c)) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(reply);
                if ((reply->response_type & 0x7F) == XCB_CLIENT_MESSAGE && message->data.data32[0] == ping &&
                    message->data.data32[2] == window) {
                    const auto now = Clock::now();
                    const std::size_t number = message->data.data32[1];
                    std::lock_guard lock(mutex_);
                    // Answers come in order: one answers every earlier ping too.
                    for (std::size_t i = answered_; i <= number && i < sent_.size(); ++i)
                        longest_ = std::max(longest_, now - sent_[i]);
                    answered_ = std::max(answered_, std::min(number + 1, sent_.size()));
                }
                free(reply);
            }
        }
    }

    xcb_connection_t* connection_ = nullptr;
    std::atomic<xcb_window_t> window_{0};
    std::atomic<bool> running_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<Clock::time_point> sent_;
    std::size_t answered_ = 0, unanswered_ = 0;
    Clock::duration longest_{};
};

}  // namespace velorin::testing
