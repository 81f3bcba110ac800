// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The tile menu of a scene: a popover above the point (0.84, 0.08) of its
// cell, shown while the scene's showAddSourceList holds, with three rows:
// the local camera picker, the phone camera picker and the deletion of the
// scene. The picker rows mark the scene as the one to take the chosen source
// and set the scene model's picker flags; the last deletes the scene. Each
// row closes the menu before it acts. It holds the scene object itself
// (weakly), so it always writes to that scene, wherever the scene has moved
// in the list.

#include <memory>
#include <vector>

#include "home/HomeViewModel.h"
#include "home/ScenesItem.h"
#include "ui/home/Popover.h"

namespace velorin::ui {

class HomeView;
class QDButton;

class SceneMenu : public Popover {
    Q_OBJECT

public:
    static constexpr QPointF kAnchor{0.84, 0.08};

    SceneMenu(HomeView& home, const ScenesItemRef& scene, QWidget* cell);

    // The rows: local camera, phone camera, delete.
    const std::vector<QDButton*>& rows() const { return rows_; }

    // What the rows do.
    static void chooseLocalCamera(ScenesModel& model, ScenesItem& scene);
    static void choosePhoneCamera(ScenesModel& model, ScenesItem& scene);

private:
    std::vector<QDButton*> rows_;
};

}  // namespace velorin::ui
