// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The virtual-camera output panel, the push button's popover: on qd_black_2,
// 300 high, one row per output (the camera plug-in, the camera extension)
// and the "how_to_connect" link, which opens the connection guide (a notice
// under it says when no program can).
//
// A row: its picture, its title (title-2) over its description (wrapping at
// 278 wide), and its switch, in a qd_black_3 outline of radius 8. The switch
// (37 x 18; qd_green with a qd_black knob when on, qd_white_3 with a
// qd_white knob when off) shows the controller's flag and a click writes the
// other side of what it shows through the published setter; the
// controller's handler of that write starts or stops the output. The
// plug-in's switch shows on once its installed plug-in can give the element
// (the controller's virtualDriverWell); while the plug-in is still checked or
// installed it shows the output on its way (the knob at the centre) and its
// description says it is being installed, and a click then turns the output
// off. The two outputs are independent. Under the rows, while the
// controller says so, a line tells that a turn of the extension's switch (or
// its activation or uninstall) could not be kept for the next start; the
// panel is then taller than 300.

#include <QLabel>

#include "home/HomeViewModel.h"
#include "ui/home/Popover.h"
#include "ui/widgets/KeepNoticeLine.h"

namespace velorin::ui {

class QDButton;
class ToggleSwitch;

class OutputPanel : public Popover {
    Q_OBJECT

public:
    static constexpr int kHeight = 300;
    static constexpr int kDescriptionWidth = 278;

    OutputPanel(const HomeViewModelRef& model, QWidget* anchor, std::function<void()> hidden);

    ToggleSwitch* pluginSwitch() const { return plugin_; }
    ToggleSwitch* extensionSwitch() const { return extension_; }
    QLabel* pluginDescription() const { return pluginDescription_; }
    QDButton* connectGuide() const { return guide_; }
    QLabel* keepNotice() const { return keepNotice_; }

    static ToggleSwitch* outputSwitch(QWidget* parent);

private:
    ToggleSwitch* plugin_ = nullptr;
    ToggleSwitch* extension_ = nullptr;
    QLabel* pluginDescription_ = nullptr;
    QDButton* guide_ = nullptr;
    KeepNoticeLine* keepNotice_ = nullptr;
};

}  // namespace velorin::ui
