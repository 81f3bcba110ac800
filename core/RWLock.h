// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A read-write lock: any number of readers together, writers alone. Not
// recursive: code run under it must not take it again.

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace velorin {

class RWLock {
public:
    RWLock() = default;
    RWLock(const RWLock&) = delete;
    RWLock& operator=(const RWLock&) = delete;

    template <class Fn>
    decltype(auto) read(Fn&& fn) const {
        std::shared_lock lock(mutex_);
        return std::forward<Fn>(fn)();
    }

    template <class Fn>
    decltype(auto) write(Fn&& fn) {
        std::unique_lock lock(mutex_);
        return std::forward<Fn>(fn)();
    }

private:
    mutable std::shared_mutex mutex_;
};

}  // namespace velorin
