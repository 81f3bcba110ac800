// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The three pages of the settings window, each built anew from the model
// whenever it is shown: the shortcut page (three letter pickers), the record
// page (folder, resolution, format, countdown) and the snapshot page (folder,
// format, countdown, shutter sound). Every control is bound two ways to its
// property of the model; the page is the context of those bindings, so they
// end with it.
//
// Controls are named for tests: the letter pickers by their row's key
// ("reocrd", "stop_record", "snapshot"), "recordFolder", "recordResolution",
// "recordFormat", "recordDelay", "snapshotFolder", "snapshotFormat",
// "snapshotDelay" and "snapshotSound".

#include <QWidget>

namespace velorin {
class SettingViewModel;
}

namespace velorin::ui {

QWidget* makeShortcutPage(SettingViewModel& model, QWidget* parent);
QWidget* makeRecordPage(SettingViewModel& model, QWidget* parent);
QWidget* makeSnapshotPage(SettingViewModel& model, QWidget* parent);

}  // namespace velorin::ui
