// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot-saved tip below the snapshot button, shown while the
// snapshot-record model's showSnapshotSuccessTip holds: "snapshot_success" and the
// "snapshot_view" link, which shows the last saved snapshot selected in the
// file manager, and does nothing when the last snapshot was not saved.

#include "home/HomeViewModel.h"
#include "ui/home/Popover.h"

namespace velorin::ui {

class QDButton;

class SnapshotSavedTip : public Popover {
    Q_OBJECT

public:
    SnapshotSavedTip(const HomeViewModelRef& model, QWidget* anchor);

    QDButton* viewButton() const { return view_; }
    // What the link does.
    static void revealSnapshot(const HomeViewModel& model);

private:
    QDButton* view_;
};

}  // namespace velorin::ui
