// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/HomeToolbar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPainter>

#include "home/ShareScenesData.h"
#include "platform/log/Log.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/base/TextStyle.h"
#include "ui/home/DragCamView.h"
#include "ui/home/HomeView.h"
#include "ui/home/OutputPanel.h"
#include "ui/home/RoundedBox.h"
#include "ui/home/SelectionListPopover.h"
#include "ui/home/SnapshotSavedTip.h"
#include "ui/home/ToolButtons.h"
#include "ui/home/TransformPanel.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {
namespace {

// Builds the row of buttons above the home view's content, with the recording controls and
// popovers that belong to them, and keeps them in step with the models. Clicks either call the
// home model, held weakly, or flip a flag of the home view; the flag's change signal then opens or
// closes the matching popover. State goes the other way through signals that run refresh, which
// sets visibility and tooltips and repaints buttons whose pictures are chosen while painting. The
// buttons must exist before the popovers, which are anchored to them, and before the first
// refresh.
constexpr int kDividerHeight = 24;
constexpr int kDividerTrailing = 8;
constexpr int kMicTrailing = 12;
constexpr QSize kControlIcon{20, 20};
constexpr int kTimeWidth = 60;
// The 20-point buttons with margins of 3 above and below make a box 26 high; half of that is 13,
// which rounds its ends to half circles.
constexpr qreal kControlsRadius = 13;

// The recording time's red (the platform's system red in the dark look).
QColor recordRed() { return QColor(0xFF, 0x45, 0x3A); }

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, kDividerHeight);
    fillBackground(line, QD_Color::named("Divider"));
    return line;
}

// A divider and, 8 points after it, the button.
QWidget* dividedGroup(QWidget* button, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(divider(group), 0, Qt::AlignVCenter);
    row->addSpacing(kDividerTrailing);
    // The button was made as the toolbar's child; from here the group owns it, so the divider and
    // the button are laid out as one item.
    button->setParent(group);
    row->addWidget(button, 0, Qt::AlignVCenter);
    return group;
}

// A recording control: its picture stretched to 20 x 20.
QDButton* controlButton(std::function<QPixmap()> picture, QDButton::Action action, QWidget* parent) {
    auto* button = new QDButton(
        std::move(action),
        [picture = std::move(picture)](QPainter& p, const QRect& r, bool, bool) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // Drawing into a target rectangle scales a pixmap of another size to 20 x 20. The
            // picture function is called at every paint, so a plain update() is enough to change
            // the picture.
            p.drawPixmap(QRect(QPoint((r.width() - kControlIcon.width()) / 2, (r.height() - kControlIcon.height()) / 2),
                               kControlIcon),
                         picture());
        },
        parent);
    button->setFixedSize(kControlIcon);
    return button;
}

// The rows of a selection list: each item's localized name and dot, a
// click selecting that item (held weakly, as the list may be replaced).
template <class List, class Item>
std::function<std::vector<SelectionListPopover::Row>()> listRows(std::weak_ptr<HomeViewModel> weak,
                                                                 const List& (HomeViewModel::*items)() const,
                                                                 void (HomeViewModel::*select)(const Item&)) {
    // The returned function reads the items anew at each call, so the popover gets the present
    // names and selection. Taking the getter and the selector as member pointers lets the same
    // code serve the resolutions and the microphones.
    return [weak, items, select] {
        std::vector<SelectionListPopover::Row> rows;
        auto m = weak.lock();
        if (!m) return rows;
        for (const auto& item : ((*m).*items)()) {
            std::weak_ptr<typename Item::element_type> entry = item;
            rows.push_back({Resources::text(item->name().value_or("")), item->selected(), [weak, entry, select] {
                                auto mm = weak.lock();
                                auto e = entry.lock();
                                // Both locks are held through the call, so neither the model nor
                                // the item can go away while the selection is made, even if it
                                // replaces the list.
                                if (mm && e) ((*mm).*select)(e);
                            }});
        }
        return rows;
    };
}

}  // namespace

HomeToolbar::HomeToolbar(HomeView& home, QWidget* parent) : QWidget(parent), home_(home) {
    setObjectName(QStringLiteral("homeToolbar"));
    makeButtons();
    makePopovers();
    const HomeViewModel& vm = *home_.homeVM();
    const SnapshotRecordModel& records = vm.snapshotRecordModel();
    // These changes affect what refresh() reads or what the repainted buttons show. A new state
    // that a button's picture or visibility depends on needs its signal here or in the next list,
    // or the toolbar shows the old one.
    for (auto signal : {&HomeViewModel::leaveChanged, &HomeViewModel::isPhoneCameraChanged,
                        &HomeViewModel::isSupportDoubleCameraChanged, &HomeViewModel::isPushStreamToVirtualCamChanged,
                        &HomeViewModel::virtualDriverWellChanged, &HomeViewModel::isPushStreamToCameraExtensionChanged})
        connect(&vm, signal, this, &HomeToolbar::refresh);
    for (auto signal : {&SnapshotRecordModel::recordingChanged, &SnapshotRecordModel::recordPlayChanged,
                        &SnapshotRecordModel::recordStartingChanged, &SnapshotRecordModel::recordFinishingChanged})
        connect(&records, signal, this, &HomeToolbar::refresh);
    // Once a second while recording: only the time changes.
    connect(&records, &SnapshotRecordModel::recordTimeStrChanged, this,
            [this, &records] { time_->setText(QString::fromStdString(records.recordTimeStr())); });
    // Signals report only later changes, so the state at the start is applied here.
    refresh();
}

// Sends the phone a switch-camera command through the adjust service. The service exists only
// after a first start, so without one the click is logged and dropped.
void HomeToolbar::reverseCamera(HomeViewModel& model) {
    const auto service = model.adjustService();
    if (!service) {
        log::info("Toolbar: no adjust service before the first start; the camera is not reversed");
        return;
    }
    auto command = std::make_shared<AdjustMetadata>();
    command->setAdjustCategory(AdjustCategory::camera);
    command->setAdjustAction(AdjustAction::switchCamera);
    service->syncMetadataToDevice(command);
}

void HomeToolbar::toggleFloatingWindow() {
    // One floating window from here: the button opens it, and a click while
    // it is on screen closes it; minimised, it comes back in front.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // A minimised window is not hidden in Qt's sense, so it passes this test and is restored
        // below. A window that was closed but not yet deleted is hidden and is skipped, so that a
        // new one can open.
        if (top->isHidden() || !qobject_cast<DragCamView*>(Router::content(top))) continue;
        if (top->isMinimized()) {
            top->showNormal();
            top->raise();
            top->activateWindow();
        } else {
            top->close();
        }
        // One window is handled per click, and the list of windows is not walked any further after
        // a close that may have changed it.
        return;
    }
    // Reached only when no floating window is on screen or minimised.
    if (ShareScenesData::shared().isPresent()) return;
    Router::shared().open(QStringLiteral("Velorin://dragcamview"));
}

// Makes the buttons with their click actions and picture functions, then lays them out from left
// to right. The lambdas read the state when they are called instead of keeping a copy, which is
// why refresh() only has to repaint.
void HomeToolbar::makeButtons() {
    std::weak_ptr<HomeViewModel> weak = home_.homeVM();
    HomeView* home = &home_;
    // Wraps a step on the model as a click action: the model is locked for the length of the call,
    // and the click does nothing once the model is gone.
    auto run = [weak](auto step) {
        return [weak, step] {
            if (auto m = weak.lock()) step(*m);
        };
    };
    auto isPhone = [weak] {
        auto m = weak.lock();
        return m && m->isPhoneCamera();
    };

    away_ = plainToolButton(
        [weak](const QColor& c) {
            auto m = weak.lock();
            // The picture follows the away state at each paint; leaveChanged runs refresh(), which
            // repaints the button.
            return m && m->leave() ? Resources::tinted("ic_tool_leave", c) : Resources::tinted("ic_tool_back", c);
        },
        run([](HomeViewModel& m) { m.leaveTapped(true); }), kPlainButton, this);
    away_->setObjectName(QStringLiteral("away"));
    // The click only flips the flag; the connection to showHDChanged in makePopovers opens or
    // closes the list.
    hd_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_hd", c); },
                          [home] { home->setShowHD(!home->showHD()); }, kPlainButton, this);
    hd_->setObjectName(QStringLiteral("hd"));
    hd_->setToolTip(Resources::text("tool_hd_tip"));
    // The two phone buttons light only while the source is a phone.
    reverse_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_camertoggle", c); },
                               run([](HomeViewModel& m) { reverseCamera(m); }), kPlainButton, this,
                               [isPhone](bool hovered) { return hovered && isPhone(); });
    reverse_->setObjectName(QStringLiteral("reverseCamera"));
    reverse_->setToolTip(Resources::text("tool_reverse_camera_tip"));
    double_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_doublecamera", c); },
                              run([](HomeViewModel& m) { m.requestDoubleCamera(true); }), kPlainButton, this,
                              [isPhone](bool hovered) { return hovered && isPhone(); });
    double_->setObjectName(QStringLiteral("doubleCamera"));
    double_->setToolTip(Resources::text("tool_double_camera_tip"));
    transform_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_adjust", c); },
                                 [home] { home->setShowTransform(!home->showTransform()); }, kPlainButton, this);
    transform_->setObjectName(QStringLiteral("transform"));
    transform_->setToolTip(Resources::text("tool_transform_tip"));
    floating_ = plainToolButton([](const QColor& c) { return Resources::tinted("dragcam", c); },
                                [] { toggleFloatingWindow(); }, kPlainButton, this);
    floating_->setObjectName(QStringLiteral("floatingWindow"));
    floating_->setToolTip(Resources::text("tool_desktop_tip"));
    reset_ = plainToolButton([](const QColor& c) { return Resources::tinted("ic_tool_rest", c); },
                             run([](HomeViewModel& m) {
                                 // Before a first start the model has no service of its own, so
                                 // the shared one is used and the reset still takes effect, unlike
                                 // reverseCamera, which then gives up.
                                 const auto service = m.adjustService() ? m.adjustService() : AdjustService::shared();
                                 service->removeAllAdjusts();
                             }),
                             kPlainButton, this);
    reset_->setObjectName(QStringLiteral("reset"));
    reset_->setToolTip(Resources::text("tool_reset_tip"));

    mic_ = new StateToolButton(
        "mic",
        [weak, home] {
            // The list is read again only as it opens.
            if (!home->showMicrophone())
                if (auto m = weak.lock()) m->loadMicrophones();
            // The flag flips after the load because its signal fills the list at once. Items that
            // change later reach the open list through microphoneItemsChanged.
            home->setShowMicrophone(!home->showMicrophone());
        },
        kStateButton, this);
    mic_->setObjectName(QStringLiteral("microphone"));
    snapshot_ = new StateToolButton("snapshot", run([](HomeViewModel& m) { m.takeSnapshot(); }), kStateButton, this);
    snapshot_->setObjectName(QStringLiteral("snapshot"));
    snapshot_->setToolTip(Resources::text("tool_snapshot_tip"));
    // A start's file is opened off the GUI thread: meanwhile the button
    // stays pressed and takes no press; then the recording controls or the
    // notice show how it went. The file of a recording that ended is saved
    // off the GUI thread too, the button pressed meanwhile; a press then
    // starts the next recording once the file is saved.
    record_ = new StateToolButton(
        "recording", run([](HomeViewModel& m) { (void)m.toggleRecording(); }), kStateButton, this,
        [weak]() -> std::string {
            auto m = weak.lock();
            if (!m) return "";
            const SnapshotRecordModel& records = m->snapshotRecordModel();
            // Both states are among the signals that run refresh(), which repaints this button and
            // changes its tooltip to match.
            return records.recordStarting() || records.recordFinishing() ? toolIconName(false, true, "recording") : "";
        });
    record_->setObjectName(QStringLiteral("record"));
    record_->setToolTip(Resources::text("tool_record_tip"));
    controls_ = makeRecordingControls();
    push_ = new StateToolButton(
        "push", [home] { home->setShowPushing(!home->showPushing()); }, kStateButton, this,
        [weak]() -> std::string {
            auto m = weak.lock();
            // Either output is enough for the pushing picture: the plugin's or the camera
            // extension's.
            return m && (m->pluginOutputWorks() || m->isPushStreamToCameraExtension()) ? "ic_tool_pushing" : "";
        });
    push_->setObjectName(QStringLiteral("push"));
    push_->setToolTip(Resources::text("tool_virtual_camera_tip"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSpacing, 0, kSpacing, 0);
    row->setSpacing(kSpacing);
    for (QWidget* w : {static_cast<QWidget*>(away_), static_cast<QWidget*>(hd_)}) row->addWidget(w, 0, Qt::AlignVCenter);
    row->addWidget(reverse_, 0, Qt::AlignVCenter);
    row->addWidget(double_, 0, Qt::AlignVCenter);
    row->addWidget(transform_, 0, Qt::AlignVCenter);
    row->addWidget(dividedGroup(floating_, this), 0, Qt::AlignVCenter);
    row->addWidget(dividedGroup(reset_, this), 0, Qt::AlignVCenter);
    // The stretch takes the free width, so the picture tools stay at the left and the microphone,
    // snapshot, recording and push buttons at the right.
    row->addStretch(1);
    // The microphone and snapshot buttons have a layout of their own without spacing, so the gap
    // between them is exactly kMicTrailing; in the outer row kSpacing would be added on both sides
    // of it.
    auto* media = new QHBoxLayout;
    media->setSpacing(0);
    media->addWidget(mic_, 0, Qt::AlignVCenter);
    media->addSpacing(kMicTrailing);
    media->addWidget(snapshot_, 0, Qt::AlignVCenter);
    row->addLayout(media);
    row->addWidget(record_, 0, Qt::AlignVCenter);
    // The controls follow the record button directly. refresh() shows one and hides the other, and
    // a layout gives hidden widgets no room, so they appear in the same place.
    row->addWidget(controls_, 0, Qt::AlignVCenter);
    row->addWidget(push_, 0, Qt::AlignVCenter);
}

// Builds the capsule with pause, stop and the time, and sets pause_, stop_ and time_, which
// refresh() uses. It must therefore have run before the first refresh().
QWidget* HomeToolbar::makeRecordingControls() {
    std::weak_ptr<HomeViewModel> weak = home_.homeVM();
    QPointer<SnapshotRecordModel> records = &home_.homeVM()->snapshotRecordModel();
    // The controls sit in a rounded qd_black_2 capsule.
    auto* controls = new RoundedBox(RoundedBox::Style::fill, QD_Color::qd_black_2(), kControlsRadius, this);
    controls->setObjectName(QStringLiteral("recordingControls"));
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(8);
    // Pause while frames go to the recorder, play while paused.
    pause_ = controlButton(
        [records] {
            return records && records->recordPlay() ? Resources::asset("ic_tool_pause_normal", kControlIcon)
                                                    : Resources::asset("ic_tool_play_normal", kControlIcon);
        },
        [weak] {
            // The picture is not changed here: recordPlayChanged runs refresh(), which repaints
            // the button with pause or play.
            if (auto m = weak.lock()) m->toggleRecordPause();
        },
        controls);
    pause_->setObjectName(QStringLiteral("pausePlay"));
    stop_ = controlButton(
        [] { return Resources::asset("ic_tool_stop_normal", kControlIcon); },
        [weak] {
            // This is the same toggle as the record button's. The capsule is visible only while
            // recording() holds, so here the toggle ends the recording; the result is dropped
            // because the models' signals update the toolbar.
            if (auto m = weak.lock()) (void)m->toggleRecording();
        },
        controls);
    stop_->setObjectName(QStringLiteral("stop"));
    time_ = textLabel(QString(), ui::font(TextStyle::body), recordRed(), controls);
    // A fixed width keeps the capsule and its neighbours from shifting as the digits change every
    // second.
    time_->setFixedWidth(kTimeWidth);
    time_->setAlignment(Qt::AlignCenter);
    row->addWidget(pause_);
    row->addWidget(stop_);
    row->addWidget(time_);
    return controls;
}

// Makes the popovers on their buttons and ties each to its flag. The flag is the single source of
// what is open: buttons flip it, and the popover follows its signal.
void HomeToolbar::makePopovers() {
    HomeView* home = &home_;
    const HomeViewModelRef& model = home_.homeVM();
    std::weak_ptr<HomeViewModel> weak = model;

    // The last callback lowers the flag when the popover goes away. If the flag stayed true, the
    // next click on the button would set it to false and open nothing.
    hdList_ = new SelectionListPopover(
        hd_, listRows(weak, &HomeViewModel::hdItems, &HomeViewModel::selectHdItem), [home] { home->setShowHD(false); });
    hdList_->setObjectName(QStringLiteral("hdList"));
    micList_ = new SelectionListPopover(mic_,
                                        listRows(weak, &HomeViewModel::microphoneItems, &HomeViewModel::selectMicrophone),
                                        [home] { home->setShowMicrophone(false); }, Resources::text("no_microphone"));
    micList_->setObjectName(QStringLiteral("microphoneList"));
    transformPanel_ = new TransformPanel(model, transform_, [home] { home->setShowTransform(false); });
    // The tip gets no closing callback, since its flag belongs to the snapshot-record model and
    // not to the home view.
    snapshotTip_ = new SnapshotSavedTip(model, snapshot_);
    QPointer<SnapshotRecordModel> records = &model->snapshotRecordModel();
    outputPanel_ = new OutputPanel(model, push_, [home] { home->setShowPushing(false); });

    // Each popover follows its flag; the lists follow the items too.
    auto follow = [](Popover* popover, auto read) {
        // The flag is read when the signal arrives, not when the connection is made, so the
        // popover gets the value then in force.
        return [popover, read] { popover->follow(read()); };
    };
    connect(home, &HomeView::showHDChanged, this, [this, home] {
        // The rows are rebuilt before the list opens, because refreshLists below skips hidden
        // lists and they may be out of date. A list already on screen is kept current there and
        // needs no rebuild.
        if (home->showHD() && !hdList_->isVisible()) hdList_->refresh();
        hdList_->follow(home->showHD());
    });
    connect(home, &HomeView::showMicrophoneChanged, this, [this, home] {
        if (home->showMicrophone() && !micList_->isVisible()) micList_->refresh();
        micList_->follow(home->showMicrophone());
    });
    connect(home, &HomeView::showTransformChanged, this,
            follow(transformPanel_, [home] { return home->showTransform(); }));
    connect(home, &HomeView::showPushingChanged, this, follow(outputPanel_, [home] { return home->showPushing(); }));
    connect(records, &SnapshotRecordModel::showSnapshotSuccessTipChanged, this,
            follow(snapshotTip_, [records] { return records && records->showSnapshotSuccessTip(); }));
    auto refreshLists = [this] {
        // A hidden list is left alone; the handlers above fill it when it opens.
        if (hdList_->isVisible()) hdList_->refresh();
        if (micList_->isVisible()) micList_->refresh();
    };
    for (auto signal : {&HomeViewModel::objectChanged, &HomeViewModel::hdItemsChanged,
                        &HomeViewModel::microphoneItemsChanged})
        connect(model.get(), signal, this, refreshLists);
}

// Sets everything from the present state without regard to which signal came, so the signals may
// arrive in any order and extra calls do no harm.
void HomeToolbar::refresh() {
    const HomeViewModel& vm = *home_.homeVM();
    const SnapshotRecordModel& records = vm.snapshotRecordModel();
    away_->setToolTip(vm.leave() ? Resources::text("leave_enter") : Resources::text("leave_tip"));
    reverse_->setVisible(vm.isPhoneCamera());
    // A phone that cannot run two cameras shows the reverse button alone; with a source that is
    // not a phone both are hidden.
    double_->setVisible(vm.isPhoneCamera() && vm.isSupportDoubleCamera());
    record_->setVisible(!records.recording());
    // What is in force: the saving first, while a start waits behind it.
    record_->setToolTip(Resources::text(records.recordFinishing()   ? "record_saving"
                                        : records.recordStarting() ? "record_starting"
                                                                   : "tool_record_tip"));
    controls_->setVisible(records.recording());
    // The time is also set here, so the label is right when the controls appear and not only from
    // the next second's signal.
    time_->setText(QString::fromStdString(records.recordTimeStr()));
    // These buttons choose their pictures while painting, and a changed state alone does not make
    // Qt repaint them, so it is asked for here.
    for (QWidget* w : {static_cast<QWidget*>(away_), static_cast<QWidget*>(reverse_),
                       static_cast<QWidget*>(double_), static_cast<QWidget*>(pause_), static_cast<QWidget*>(push_),
                       static_cast<QWidget*>(record_)})
        w->update();
}

}  // namespace velorin::ui
