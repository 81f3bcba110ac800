// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snapshot notice below the snapshot button, shown while the
// snapshot-record model's showSnapshotSuccessTip holds. It says how the last
// snapshot ended: "snapshot_success" with the file's name and the
// "snapshot_view" link, which shows the saved file selected in the file
// manager; or, for a snapshot that
// was not saved, that it failed and why, without the link; or that there was
// nothing to save.

#include <QString>

#include <functional>
#include <string>
#include <utility>

#include "home/HomeViewModel.h"
#include "ui/home/Popover.h"

class QLabel;

namespace velorin::ui {

class QDButton;

class SnapshotSavedTip : public Popover {
    Q_OBJECT

public:
    SnapshotSavedTip(const HomeViewModelRef& model, QWidget* anchor);

    QDButton* viewButton() const { return view_; }
    QString title() const;
    // The saved file's name, or why a snapshot was not saved.
    QString detail() const;
    // What the link does; `done`, when given, is told on the main queue
    // whether the desktop showed the file, and which file it was.
    static void revealSnapshot(const HomeViewModel& model,
                               std::function<void(bool shown, const std::string& path)> done = {});
    // The notice's two texts for `result`: the title and the line under it.
    static std::pair<QString, QString> texts(const SnapshotResult& result);

private:
    void showResult(const SnapshotResult& result);
    void showDetail(const QString& detail);

    QLabel* title_;
    QLabel* detail_;
    QDButton* view_;
};

}  // namespace velorin::ui
