// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How work on other queues reaches a view or view model that it does not
// own: the object keeps a ModelHandle, the work holds its weak() and runs its
// steps on the main queue through dispatch::postToMain, which drops a step
// once the object is gone. The object lives and dies on the main thread, so a
// step that finds it alive runs to its end with it alive.

#include <memory>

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

}  // namespace velorin::ui
