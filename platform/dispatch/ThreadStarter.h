// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The thread that makes threads for those that lowered their priority
// (internal to dispatch: startThread and lowerToBackgroundPriority meet here).
//
// Linux gives a new thread its creator's nice, and a thread without the
// privilege never takes a lower nice again: a thread made by a lowered one
// would stay lowered for good. The starter comes into being on the first
// thread that lowers itself, just before it does, so it keeps the nice that
// thread had; it runs nothing but the making of threads, with every signal
// blocked.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace velorin::dispatch::detail {

class ThreadStarter {
public:
    // On a thread about to lower itself: the starter is made (from here, if it
    // is not running yet) and the thread is marked as lowered. False when no
    // starter can be made: the thread must then keep its priority.
    static bool beforeLowering();
    // Whether the calling thread was marked by beforeLowering().
    static bool callerLowered();
    // The process's starter; made by the first beforeLowering().
    static ThreadStarter& shared();

    // A new thread running `body`, made by the starter, with the caller's
    // name, processors and signal mask; waits for it.
    std::thread start(std::function<void()> body);

    ThreadStarter(const ThreadStarter&) = delete;
    ThreadStarter& operator=(const ThreadStarter&) = delete;

private:
    ThreadStarter();
    void loop();

    std::mutex mutex_;
    std::condition_variable requested_;
    std::deque<std::packaged_task<std::thread()>> requests_;
};

}  // namespace velorin::dispatch::detail
