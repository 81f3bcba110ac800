// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How work on other queues reaches a view model that it does not own: the
// model keeps a ModelHandle, the work holds its weak() and runs its steps on
// the main queue through onMain, which drops a step once the model is gone.

#include <functional>
#include <memory>
#include <utility>

#include "platform/dispatch/Queue.h"

namespace velorin::ui {

template <class Model>
class ModelHandle {
public:
    explicit ModelHandle(Model* model) : alive_(std::make_shared<Model*>(model)) {}
    ModelHandle(const ModelHandle&) = delete;
    ModelHandle& operator=(const ModelHandle&) = delete;

    std::weak_ptr<Model*> weak() const { return alive_; }

private:
    std::shared_ptr<Model*> alive_;
};

// Runs `step` on the main queue when the model still lives then.
template <class Model>
void onMain(const std::weak_ptr<Model*>& model, std::function<void(Model&)> step) {
    dispatch::Queue::main()->async([model, step = std::move(step)] {
        if (auto alive = model.lock()) step(**alive);
    });
}

}  // namespace velorin::ui
