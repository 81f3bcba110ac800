// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// While it lives, work queued on the main queue runs from the Qt event loop
// (as the application drains it), so waitUntil() also runs main-queue work.

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/dispatch/Queue.h"

namespace velorin::testing {

class MainQueueOnEventLoop {
public:
    MainQueueOnEventLoop() {
        dispatch::setMainThread();
        dispatch::setMainQueueWakeup([] {
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [] { dispatch::drainMainQueue(); }, Qt::QueuedConnection);
        });
    }
    ~MainQueueOnEventLoop() {
        dispatch::setMainQueueWakeup(nullptr);
        dispatch::drainMainQueue();
    }
};

}  // namespace velorin::testing
