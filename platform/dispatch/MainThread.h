// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two ways work on any thread reaches an object that lives on the main
// thread.
//
// postToMain(owner, fn) always queues fn on the main queue, and runs it there
// only if `owner` still lives when its turn comes; the owner is held weakly in
// between, so the post never keeps it alive. Objects posted to live and die on
// the main thread, so fn that finds its owner alive runs to its end with it
// alive. It returns false, and queues nothing, when the owner is gone already:
// work that posts may stop there. Posts from one thread run in the order made.
//
// runOnMain(fn) and runOnMain(owner, fn) run fn before returning when called
// on the main thread, and post it otherwise: use them where the caller does not
// care which, and postToMain where fn must follow what the caller does next.
//
// fn takes the owner (Owner&) or nothing. An owner held through a handle, a
// weak_ptr to a pointer to the object (ui's ModelHandle), gives fn the object.

#include <memory>
#include <type_traits>
#include <utility>

#include "platform/dispatch/Queue.h"

namespace velorin::dispatch {

namespace detail {

template <class Owner>
auto& ownerObject(Owner& owner) {
    if constexpr (std::is_pointer_v<Owner>)
        return *owner;
    else
        return owner;
}

template <class Owner, class Fn>
void runWithOwner(Owner& owner, Fn& fn) {
    auto& object = ownerObject(owner);
    if constexpr (std::is_invocable_v<Fn&, decltype(object)>)
        fn(object);
    else
        fn();
}

}  // namespace detail

template <class Owner, class Fn>
bool postToMain(std::weak_ptr<Owner> owner, Fn fn) {
    if (owner.expired()) return false;
    Queue::main()->async([owner = std::move(owner), fn = std::move(fn)]() mutable {
        if (auto alive = owner.lock()) detail::runWithOwner(*alive, fn);
    });
    return true;
}

void runOnMain(Task fn);

template <class Owner, class Fn>
void runOnMain(std::weak_ptr<Owner> owner, Fn fn) {
    if (!isMainThread()) {
        postToMain(std::move(owner), std::move(fn));
        return;
    }
    if (auto alive = owner.lock()) detail::runWithOwner(*alive, fn);
}

}  // namespace velorin::dispatch
