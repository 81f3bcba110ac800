// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/DetailToolBaseViewModel.h"

#include <QPointer>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

namespace {

// Turns two notification-center registrations into calls of the virtual hooks a panel's model
// overrides. The tokens are the shared state: addObservers fills them, while removeObservers and
// the destructor hand them to this helper. It skips an empty token and empties a used one, so
// removing twice does nothing more.
void remove(notify::Token& token) {
    if (!token) return;
    notify::NotificationCenter::defaultCenter().removeObserver(token);
    token.reset();
}

}  // namespace

DetailToolBaseViewModel::DetailToolBaseViewModel() = default;

DetailToolBaseViewModel::~DetailToolBaseViewModel() {
    // Works on the tokens directly, since a virtual call from a destructor would not reach a
    // subclass's override.
    remove(changeSceneObserver_);
    remove(cameraAllResetObserver_);
}

void DetailToolBaseViewModel::addObservers() {
    // A registration left from an earlier showing would run every hook twice.
    removeObservers();
    auto& center = notify::NotificationCenter::defaultCenter();
    QPointer<DetailToolBaseViewModel> weak(this);
    changeSceneObserver_ = center.addObserver(NotificationDefines::changeScene, dispatch::Queue::main(),
                                              [weak](const notify::Notification& note) {
                                                  // The pointer form of any_cast gives null instead of
                                                  // throwing when the notice carries another type, and
                                                  // the hook then gets a null scene.
                                                  const auto* scene = std::any_cast<ScenesItemRef>(&note.object);
                                                  if (weak) weak->onSceneChanged(scene ? *scene : nullptr);
                                              });
    cameraAllResetObserver_ = center.addObserver(NotificationDefines::cameraAllReset, dispatch::Queue::main(),
                                                 [weak](const notify::Notification&) {
                                                     if (weak) weak->cameraAllReset();
                                                 });
}

void DetailToolBaseViewModel::removeObservers() {
    remove(changeSceneObserver_);
    remove(cameraAllResetObserver_);
}

void DetailToolBaseViewModel::onSceneChanged(const ScenesItemRef&) {}

void DetailToolBaseViewModel::cameraAllReset() {}

}  // namespace velorin
