// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The base of the camera-settings, background and filter panels' models: while
// its panel is on screen it follows two notices of the default notification
// center, the scene switch ("com.quadrell.velorin.changescene", object the
// ScenesItem that became current) and the toolbar's reset of every effect
// ("com.quadrell.velorin.cameraAllReset", no object), and turns each into a
// call of a hook on the main thread.
//
// The panel calls addObservers when it comes on screen and removeObservers
// when it leaves. Both registrations run on the main queue and reach the model
// through a QPointer, so a notice that arrives after the model is gone does
// nothing. addObservers first removes what it registered before, and the
// destructor removes the rest, so a panel shown twice in a row still hears
// each notice once.
#include <QObject>

#include "home/ScenesItem.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

class DetailToolBaseViewModel : public QObject {
    Q_OBJECT

public:
    DetailToolBaseViewModel();
    ~DetailToolBaseViewModel() override;

    const notify::Token& changeSceneObserver() const { return changeSceneObserver_; }
    const notify::Token& cameraAllResetObserver() const { return cameraAllResetObserver_; }

    virtual void addObservers();
    // Removes both registrations and empties the tokens; nothing when idle.
    virtual void removeObservers();
    // The scene that became current, or none when the notice carried no scene.
    virtual void onSceneChanged(const ScenesItemRef& scene);
    // Every effect of the current chain has just been removed.
    virtual void cameraAllReset();

private:
    notify::Token changeSceneObserver_;
    notify::Token cameraAllResetObserver_;
};

}  // namespace velorin
