// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The home toolbar, in the home view's toolbar strip: 16 apart, centred
// vertically, in this order:
//
//  1. away (leaveTapped), "ic_tool_leave" while away, else "ic_tool_back";
//  2. resolution, opening the resolution list (showHD);
//  3. reverse camera (category 9, action 14 to the current phone) while the
//     source is a phone, then double camera while it also has two cameras;
//  4. transform, opening the transform panel (showTransform);
//  5. a divider, then the floating camera window (opened only while none is
//     present);
//  6. a divider, then reset (every effect of the chain removed);
//  7. the free space;
//  8. microphone (the list reloaded only when it opens) and snapshot, whose
//     saved tip shows below it;
//  9. record, or while recording the pause/play and stop controls with the
//     running time;
// 10. push, opening the output panel (showPushing); "ic_tool_pushing" while
//     either output is on (the plug-in's once its plug-in can give the
//     element).
//
// Every popover is a Qt::Popup below its button, shown exactly while its
// flag holds; hiding it writes false. The buttons follow the published state
// of the controller and of its snapshot-record model as it changes.

#include <QLabel>
#include <QPointer>
#include <QWidget>

#include "home/HomeViewModel.h"

namespace velorin::ui {

class HomeView;
class OutputPanel;
class Popover;
class QDButton;
class SelectionListPopover;
class SnapshotSavedTip;
class StateToolButton;
class TransformPanel;

class HomeToolbar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSpacing = 16;
    static constexpr QSize kPlainButton{24, 24};
    static constexpr QSize kStateButton{28, 28};

    HomeToolbar(HomeView& home, QWidget* parent);

    QDButton* awayButton() const { return away_; }
    QDButton* hdButton() const { return hd_; }
    QDButton* reverseButton() const { return reverse_; }
    QDButton* doubleButton() const { return double_; }
    QDButton* transformButton() const { return transform_; }
    QDButton* floatingButton() const { return floating_; }
    QDButton* resetButton() const { return reset_; }
    StateToolButton* micButton() const { return mic_; }
    StateToolButton* snapshotButton() const { return snapshot_; }
    StateToolButton* recordButton() const { return record_; }
    QWidget* recordingControls() const { return controls_; }
    QDButton* pauseButton() const { return pause_; }
    QDButton* stopButton() const { return stop_; }
    QLabel* recordTime() const { return time_; }
    StateToolButton* pushButton() const { return push_; }

    SelectionListPopover* hdList() const { return hdList_; }
    SelectionListPopover* microphoneList() const { return micList_; }
    TransformPanel* transformPanel() const { return transformPanel_; }
    SnapshotSavedTip* snapshotTip() const { return snapshotTip_; }
    OutputPanel* outputPanel() const { return outputPanel_; }

    // What the reverse-camera and floating-window buttons do.
    static void reverseCamera(HomeViewModel& model);
    // The floating window's button: opens the window; while it is open,
    // brings it back when minimised and closes it otherwise.
    static void toggleFloatingWindow();

private:
    void makeButtons();
    void makePopovers();
    QWidget* makeRecordingControls();
    void refresh();

    HomeView& home_;
    QDButton* away_ = nullptr;
    QDButton* hd_ = nullptr;
    QDButton* reverse_ = nullptr;
    QDButton* double_ = nullptr;
    QDButton* transform_ = nullptr;
    QDButton* floating_ = nullptr;
    QDButton* reset_ = nullptr;
    StateToolButton* mic_ = nullptr;
    StateToolButton* snapshot_ = nullptr;
    StateToolButton* record_ = nullptr;
    QWidget* controls_ = nullptr;
    QDButton* pause_ = nullptr;
    QDButton* stop_ = nullptr;
    QLabel* time_ = nullptr;
    StateToolButton* push_ = nullptr;

    SelectionListPopover* hdList_ = nullptr;
    SelectionListPopover* micList_ = nullptr;
    TransformPanel* transformPanel_ = nullptr;
    SnapshotSavedTip* snapshotTip_ = nullptr;
    OutputPanel* outputPanel_ = nullptr;
};

}  // namespace velorin::ui
