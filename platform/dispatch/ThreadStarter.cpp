// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/ThreadStarter.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <exception>

namespace velorin::dispatch::detail {

namespace {

thread_local bool lowered = false;

// What a new thread has from the thread that makes it, its nice aside: read
// on the caller, taken on by the thread the starter made for it.
struct Inherited {
    char name[16] = {};
    cpu_set_t processors;
    bool processorsKnown = false;
    sigset_t signals;

    static Inherited ofThisThread() {
        Inherited traits;
        if (pthread_getname_np(pthread_self(), traits.name, sizeof traits.name) != 0) traits.name[0] = '\0';
        CPU_ZERO(&traits.processors);
        traits.processorsKnown = sched_getaffinity(0, sizeof traits.processors, &traits.processors) == 0;
        pthread_sigmask(SIG_BLOCK, nullptr, &traits.signals);
        return traits;
    }

    // First thing on the new thread, which is born with every signal blocked.
    void takeOn() const {
        if (name[0] != '\0') pthread_setname_np(pthread_self(), name);
        if (processorsKnown) (void)sched_setaffinity(0, sizeof processors, &processors);
        pthread_sigmask(SIG_SETMASK, &signals, nullptr);
    }
};

}  // namespace

bool ThreadStarter::beforeLowering() {
    try {
        shared();
    } catch (const std::exception&) {
        return false;
    }
    lowered = true;
    return true;
}

bool ThreadStarter::callerLowered() { return lowered; }

ThreadStarter& ThreadStarter::shared() {
    // Never destroyed: lowered threads may start threads while the process exits.
    static ThreadStarter* instance = new ThreadStarter;
    return *instance;
}

ThreadStarter::ThreadStarter() {
    // Born with every signal blocked, as the threads it makes are then.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([this] { loop(); }).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::thread ThreadStarter::start(std::function<void()> body) {
    auto make = [inherited = Inherited::ofThisThread(), body = std::move(body)]() mutable {
        return std::thread([inherited, body = std::move(body)] {
            inherited.takeOn();
            body();
        });
    };
    std::packaged_task<std::thread()> request(std::move(make));
    auto made = request.get_future();
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    requested_.notify_one();
    return made.get();
}

void ThreadStarter::loop() {
    pthread_setname_np(pthread_self(), "thread starter");
    std::unique_lock lock(mutex_);
    for (;;) {
        requested_.wait(lock, [this] { return !requests_.empty(); });
        auto request = std::move(requests_.front());
        requests_.pop_front();
        lock.unlock();
        request();  // a failure reaches the caller through the future
        request = {};
        lock.lock();
    }
}

}  // namespace velorin::dispatch::detail
