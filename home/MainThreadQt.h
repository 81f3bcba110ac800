// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// postToMain and runOnMain (platform/dispatch/MainThread.h) for a QObject
// receiver, held by a QPointer instead of a weak_ptr: the same guarantee, fn
// runs on the main thread only while the receiver has not been destroyed.

#include <QPointer>
#include <type_traits>
#include <utility>

#include "platform/dispatch/MainThread.h"

namespace velorin::dispatch {

namespace detail {

template <class Receiver, class Fn>
void runWithReceiver(Receiver& receiver, Fn& fn) {
    if constexpr (std::is_invocable_v<Fn&, Receiver&>)
        fn(receiver);
    else
        fn();
}

}  // namespace detail

template <class Receiver, class Fn>
    requires std::is_base_of_v<QObject, Receiver>
bool postToMain(QPointer<Receiver> receiver, Fn fn) {
    if (!receiver) return false;
    Queue::main()->async([receiver = std::move(receiver), fn = std::move(fn)]() mutable {
        if (receiver) detail::runWithReceiver(*receiver, fn);
    });
    return true;
}

template <class Receiver, class Fn>
    requires std::is_base_of_v<QObject, Receiver>
void runOnMain(QPointer<Receiver> receiver, Fn fn) {
    if (!isMainThread()) {
        postToMain(std::move(receiver), std::move(fn));
        return;
    }
    if (receiver) detail::runWithReceiver(*receiver, fn);
}

}  // namespace velorin::dispatch
