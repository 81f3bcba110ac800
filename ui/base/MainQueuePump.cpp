// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/MainQueuePump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <mutex>

#include "platform/dispatch/Queue.h"

namespace velorin::ui {
namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Shared by the wake-up (any thread) and the receiver (GUI thread): the
// receiver is reached only while `alive` holds, under the mutex.
struct MainQueuePump::State {
    class Receiver : public QObject {
    public:
        explicit Receiver(State* state) : state_(state) {}
        bool event(QEvent* e) override {
            if (e->type() != kDrainEvent) return QObject::event(e);
            // Cleared before draining: work queued while the batch runs posts again.
            state_->posted.store(false);
            dispatch::drainMainQueue();
            return true;
        }

    private:
        State* state_;
    };

    std::mutex mutex;
    bool alive = true;
    std::atomic<bool> posted{false};
    Receiver* receiver = nullptr;

    void wake() {
        if (posted.exchange(true)) return;
        std::lock_guard lock(mutex);
        if (alive) QCoreApplication::postEvent(receiver, new QEvent(kDrainEvent));
    }
};

MainQueuePump::MainQueuePump() : state_(std::make_shared<State>()) {
    dispatch::setMainThread();
    state_->receiver = new State::Receiver(state_.get());
    std::weak_ptr<State> weak = state_;
    dispatch::setMainQueueWakeup([weak] {
        if (auto state = weak.lock()) state->wake();
    });
    // Work queued before the pump existed runs on the loop's first turn.
    state_->wake();
}

MainQueuePump::~MainQueuePump() {
    dispatch::setMainQueueWakeup(nullptr);
    {
        std::lock_guard lock(state_->mutex);
        state_->alive = false;
    }
    delete state_->receiver;  // drops its posted events
}

}  // namespace velorin::ui
