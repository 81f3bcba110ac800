// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The views other folders build for the home view, one factory each: the
// tool panels, the source pickers, the library overlay, the web page layer
// of the preview and the chroma-key hue ring. The layout code asks for
// each view by its place, so a view can change without touching it.
//
// Every factory runs on the GUI thread; the panels, pickers and library are
// made once per home view, the web layer once per page, the hue ring with
// each opening of its chip.

#include <QString>
#include <QWidget>

namespace velorin::ui {

class HomeView;

namespace slot {

// Tool panels (the tool column shows one at a time).
QWidget* settingToolView(HomeView& home, QWidget* parent);
QWidget* backgroundToolView(HomeView& home, QWidget* parent);
QWidget* filterToolView(HomeView& home, QWidget* parent);
QWidget* brandToolView(HomeView& home, QWidget* parent);
QWidget* vrToolView(HomeView& home, QWidget* parent);
QWidget* arToolView(HomeView& home, QWidget* parent);

// Source pickers over the preview, each shown while its flag of the scenes
// model holds.
QWidget* connectView(HomeView& home, QWidget* parent);
QWidget* selectLocalCamView(HomeView& home, QWidget* parent);
QWidget* selectPhoneCamView(HomeView& home, QWidget* parent);

// The media library over the whole home view while showLibary holds; it
// writes false to showLibary when it closes itself.
QWidget* libraryView(HomeView& home, QWidget* parent);

// The web page background at `url` (the backgrounds model's web address), a
// WebPageLayer following the controller; its pictures go to the backgrounds
// model's updateWebFrame.
QWidget* webLayer(HomeView& home, const QString& url, QWidget* parent);

// The chroma-key chip's hue ring, bound to the home view's from_angle and
// to_angle, reporting the range to setChromaKeyHueRange.
QWidget* hueRing(HomeView& home, QWidget* parent);

}  // namespace slot
}  // namespace velorin::ui
