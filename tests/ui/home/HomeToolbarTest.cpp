// SPDX-License-Identifier: GPL-3.0-or-later
// The home toolbar on the started controller: which buttons show for which
// state, the state pictures, the five popovers (below their buttons, closed
// by an outside click or their own button without opening again), the
// recording controls, the transform panel's buttons and sliders, and the
// output panel's switches.
#include <gtest/gtest.h>

#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "engine/virtualcam/VirtualCameraOutput.h"
#include "platform/bundle/Bundle.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/privileged/Privileged.h"
#include "tests/ui/home/HomeViewFixture.h"
#include "ui/home/HomeToolbar.h"
#include "ui/home/NavigationColumn.h"
#include "ui/home/OutputPanel.h"
#include "ui/home/RecordNotice.h"
#include "ui/home/SelectionListPopover.h"
#include "ui/home/SnapshotSavedTip.h"
#include "ui/home/ToolButtons.h"
#include "ui/home/TransformPanel.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/widgets/ToggleSwitch.h"

namespace velorin::testing {
namespace {

using ui::HomeToolbar;
using ui::QD_Color;

class HomeToolbarTest : public HomeViewFixture {
protected:
    void SetUp() override {
        HomeViewFixture::SetUp();
        showAndStart();
    }
    HomeToolbar* bar() const { return home->toolbar(); }
    // A click as the window system delivers it, through the window under the
    // pointer (an open popup takes it first, as on screen).
    static void clickAt(QWidget* w, QPoint local) {
        QTest::mouseClick(w->window()->windowHandle(), Qt::LeftButton, {}, w->mapTo(w->window(), local));
        QApplication::processEvents();
    }
    static void click(QWidget* w) { clickAt(w, w->rect().center()); }
};

TEST_F(HomeToolbarTest, WhichButtonsShowFollowsThePhoneTheRecordingAndTheOutputs) {
    struct Case {
        bool phone, twoCameras, recording, output;
    };
    for (const bool phone : {false, true})
        for (const bool two : {false, true})
            for (const bool recording : {false, true})
                for (const bool output : {false, true}) {
                    model->setIsPhoneCamera(phone);
                    model->setIsSupportDoubleCamera(two);
                    model->setRecording(recording);
                    model->setRecordPlay(recording);
                    // Written straight to the flag: the panel's switch is tested below.
                    model->setIsPushStreamToCameraExtension(output);
                    const std::string where = std::to_string(phone) + std::to_string(two) +
                                              std::to_string(recording) + std::to_string(output);
                    for (QWidget* always : {static_cast<QWidget*>(bar()->awayButton()),
                                            static_cast<QWidget*>(bar()->hdButton()),
                                            static_cast<QWidget*>(bar()->transformButton()),
                                            static_cast<QWidget*>(bar()->floatingButton()),
                                            static_cast<QWidget*>(bar()->resetButton()),
                                            static_cast<QWidget*>(bar()->micButton()),
                                            static_cast<QWidget*>(bar()->snapshotButton()),
                                            static_cast<QWidget*>(bar()->pushButton())})
                        EXPECT_TRUE(always->isVisible()) << where << " " << always->objectName().toStdString();
                    EXPECT_EQ(bar()->reverseButton()->isVisible(), phone) << where;
                    EXPECT_EQ(bar()->doubleButton()->isVisible(), phone && two) << where;
                    EXPECT_EQ(bar()->recordButton()->isVisible(), !recording) << where;
                    EXPECT_EQ(bar()->recordingControls()->isVisible(), recording) << where;
                    EXPECT_EQ(bar()->pushButton()->picture(), output ? "ic_tool_pushing" : "ic_tool_push_normal")
                        << where;
                }
    model->setIsPushStreamToCameraExtension(false);
    model->setRecording(false);
    model->setRecordPlay(false);
}

TEST_F(HomeToolbarTest, StatePicturesFollowHoverAndPressWithHoverWinning) {
    ui::StateToolButton* mic = bar()->micButton();
    EXPECT_EQ(mic->picture(), "ic_tool_mic_normal");
    mouseEnter(mic, {14, 14});
    EXPECT_EQ(mic->picture(), "ic_tool_mic_hover");
    mousePress(mic, {14, 14});
    EXPECT_EQ(mic->picture(), "ic_tool_mic_hover") << "hovered and pressed: hover wins";
    mouseMove(mic, {100, 100});
    EXPECT_EQ(mic->picture(), "ic_tool_mic_press") << "pressed, the pointer gone";
    mouseRelease(mic, {100, 100});
    mouseLeave(mic);
    EXPECT_EQ(mic->picture(), "ic_tool_mic_normal");
    EXPECT_EQ(ui::toolIconName(true, true, "snapshot"), "ic_tool_snapshot_hover");
    EXPECT_EQ(ui::toolIconName(false, true, "recording"), "ic_tool_recording_press");

    // With an output on the push button keeps its "on" picture.
    ui::StateToolButton* push = bar()->pushButton();
    model->setIsPushStreamToCameraExtension(true);
    mouseEnter(push, {14, 14});
    mousePress(push, {14, 14});
    EXPECT_EQ(push->picture(), "ic_tool_pushing");
    mouseMove(push, {100, 100});
    EXPECT_EQ(push->picture(), "ic_tool_pushing");
    mouseRelease(push, {100, 100});
    model->setIsPushStreamToCameraExtension(false);
    home->setShowPushing(false);
}

TEST_F(HomeToolbarTest, EachPopoverOpensBelowItsButtonAndClosesByAClickOutsideOrItsButton) {
    struct Popup {
        const char* name;
        QWidget* button;
        ui::Popover* popover;
        std::function<bool()> flag;
    };
    const Popup popups[] = {
        {"hd", bar()->hdButton(), bar()->hdList(), [&] { return home->showHD(); }},
        {"transform", bar()->transformButton(), bar()->transformPanel(), [&] { return home->showTransform(); }},
        {"microphone", bar()->micButton(), bar()->microphoneList(), [&] { return home->showMicrophone(); }},
        {"push", bar()->pushButton(), bar()->outputPanel(), [&] { return home->showPushing(); }},
    };
    for (const auto& p : popups) {
        // Opened by its button, below it.
        click(p.button);
        ASSERT_TRUE(p.flag()) << p.name;
        ASSERT_TRUE(p.popover->isVisible()) << p.name;
        const QRect button(p.button->mapToGlobal(QPoint(0, 0)), p.button->size());
        EXPECT_GE(p.popover->geometry().top(), button.bottom()) << p.name;
        // Centred under the button, unless the screen's edge stops it.
        const QRect screen = p.button->screen()->availableGeometry();
        if (p.popover->geometry().right() < screen.right() && p.popover->geometry().left() > screen.left()) {
            EXPECT_LE(std::abs(p.popover->geometry().center().x() - button.center().x()), 1) << p.name;
        }

        // A click outside closes it and writes false.
        clickAt(home->navigation(), QPoint(30, 500));
        EXPECT_FALSE(p.popover->isVisible()) << p.name;
        EXPECT_FALSE(p.flag()) << p.name;

        // Its own button closes it and does not open it again.
        click(p.button);
        ASSERT_TRUE(p.popover->isVisible()) << p.name;
        click(p.button);
        EXPECT_FALSE(p.popover->isVisible()) << p.name;
        EXPECT_FALSE(p.flag()) << p.name;
    }

    // The snapshot-saved tip follows the controller's flag.
    ui::SnapshotSavedTip* tip = bar()->snapshotTip();
    model->setShowSnapshotSuccessTip(true);
    ASSERT_TRUE(tip->isVisible());
    const QRect snapshot(bar()->snapshotButton()->mapToGlobal(QPoint(0, 0)), bar()->snapshotButton()->size());
    EXPECT_GE(tip->geometry().top(), snapshot.bottom());
    // The window moves down (the small offscreen screen holds the tip at its
    // right edge): the tip goes along under its button.
    const QPoint tipAt = tip->pos();
    QWidget* window = home->window();
    window->move(window->pos() + QPoint(0, 33));
    EXPECT_TRUE(waitUntil([&] { return tip->pos() == tipAt + QPoint(0, 33); }, 2000))
        << "the tip stayed at " << tip->pos().x() << "," << tip->pos().y();
    clickAt(home->navigation(), QPoint(30, 500));
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(model->showSnapshotSuccessTip());

    // The snapshot button does not open the tip: a press on it while the tip
    // is open closes the tip and takes the next snapshot.
    model->setShowSnapshotSuccessTip(true);
    ASSERT_TRUE(tip->isVisible());
    ASSERT_FALSE(model->snapshotRecord()->snapshotting());
    click(bar()->snapshotButton());
    EXPECT_FALSE(tip->isVisible());
    EXPECT_FALSE(model->showSnapshotSuccessTip());
    EXPECT_TRUE(model->snapshotRecord()->snapshotting()) << "the press took a snapshot";
}

TEST_F(HomeToolbarTest, TheSnapshotNoticeSaysHowTheSnapshotEnded) {
    using Outcome = SnapshotResult::Outcome;
    const struct {
        SnapshotResult result;
        QString title, detail;
    } cases[] = {
        {{Outcome::saved, "/home/ada/Pictures/12:00:00.000.png", {}}, ui::Resources::text("snapshot_success"),
         "12:00:00.000.png"},
        // Saved where the disk takes no ':' in a name: the name it has.
        {{Outcome::saved, "/media/stick/Pictures/12-00-00.000.png", {}}, ui::Resources::text("snapshot_success"),
         "12-00-00.000.png"},
        {{Outcome::notWritten, "/full/Pictures/12:00:00.000.png", "No space left on device"},
         ui::Resources::text("snapshot_failed"),
         ui::Resources::text("snapshot_failed_write").arg("/full/Pictures", "No space left on device")},
        {{Outcome::unknownFormat, "/home/ada/Pictures/12:00:00.000.gif", {}}, ui::Resources::text("snapshot_failed"),
         ui::Resources::text("snapshot_failed_format").arg("gif")},
        {{Outcome::notEncoded, "/home/ada/Pictures/12:00:00.000.heic", {}}, ui::Resources::text("snapshot_failed"),
         ui::Resources::text("snapshot_failed_encode").arg("heic")},
        {{Outcome::nothingToSave, {}, {}}, ui::Resources::text("snapshot_nothing_title"),
         ui::Resources::text("snapshot_nothing_body")},
    };
    ui::SnapshotSavedTip* tip = bar()->snapshotTip();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        model->snapshotRecordModel().snapshotFinished(c.result);
        ASSERT_TRUE(tip->isVisible());
        EXPECT_EQ(tip->title(), c.title);
        EXPECT_EQ(tip->detail(), c.detail);
        // Only a saved file can be shown in its folder.
        EXPECT_EQ(tip->viewButton()->isVisible(), c.result.saved());
        // The whole text is inside the notice.
        for (auto* label : tip->findChildren<QLabel*>())
            if (label->isVisible()) EXPECT_TRUE(tip->rect().contains(label->geometry())) << label->text().toStdString();
        model->setShowSnapshotSuccessTip(false);
    }
}

TEST_F(HomeToolbarTest, TheResolutionListSelectsAndCloses) {
    QTest::mouseClick(bar()->hdButton(), Qt::LeftButton);
    auto* list = bar()->hdList();
    ASSERT_EQ(list->buttons().size(), 4u);
    EXPECT_EQ(list->buttons()[0]->objectName(), QStringLiteral("360p"));
    EXPECT_EQ(list->dots(), (std::vector<bool>{false, true, false, false}));
    QTest::mouseClick(list->buttons()[3], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(model->hdItems()[3]->selected());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(home->showHD());
    // Opened again, it shows the choice.
    QTest::mouseClick(bar()->hdButton(), Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->dots(), (std::vector<bool>{false, false, false, true}));
    list->close();
}

TEST_F(HomeToolbarTest, RecordingShowsItsControlsAndAStartThatFailsKeepsTheButton) {
    setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
    auto& settings = SettingManager::shareSettingManager();
    // A folder that cannot be made: the recording starts at the press (its
    // file is made off the GUI thread), and ends when the file cannot be.
    settings.setRecordDir("/proc/velorin-no-such-folder/records");
    QTest::mouseClick(bar()->recordButton(), Qt::LeftButton);
    EXPECT_FALSE(model->snapshotRecordModel().recordStarting());
    ASSERT_TRUE(waitUntil([&] {
        return !model->recording() && !model->snapshotRecordModel().recordFinishing() && bar()->recordButton()->isVisible();
    }));
    EXPECT_EQ(bar()->recordButton()->toolTip(), ui::Resources::text("tool_record_tip"));
    // The notice over the top of the preview says why, until it is closed.
    ui::RecordNotice* notice = home->recordNotice();
    ASSERT_TRUE(notice->isVisible());
    EXPECT_TRUE(notice->text()->text().startsWith(QStringLiteral("The recording could not start: ")))
        << notice->text()->text().toStdString();
    const QRect canvasArea = canvas()->geometry();
    EXPECT_TRUE(canvasArea.contains(notice->geometry())) << "over the preview";
    EXPECT_LT(notice->geometry().top() - canvasArea.top(), 40);
    QTest::mouseClick(notice->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(notice->isVisible());
    EXPECT_EQ(model->snapshotRecordModel().recordNotice(), "");
    QTest::mouseClick(bar()->recordButton(), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        return !model->recording() && !model->snapshotRecordModel().recordFinishing() && notice->isVisible() &&
               notice->text()->text().startsWith(QStringLiteral("The recording could not start: "));
    }));

    // A recording that starts takes it away; without a microphone its own
    // notice says the recording has no sound, while it runs.
    settings.setRecordDir(HomeFixture::home->path() + "/Movies");
    QTest::mouseClick(bar()->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->recording(); }));
    EXPECT_EQ(model->snapshotRecordModel().recordNotice(), ui::Resources::text("record_no_microphone").toStdString());
    EXPECT_TRUE(notice->isVisible());
    EXPECT_FALSE(bar()->recordButton()->isVisible());
    EXPECT_TRUE(bar()->recordingControls()->isVisible());
    EXPECT_EQ(bar()->recordTime()->text(), QStringLiteral("00:00:00"));
    EXPECT_TRUE(model->recordPlay()) << "the pause picture shows";
    QTest::mouseClick(bar()->pauseButton(), Qt::LeftButton);
    EXPECT_FALSE(model->recordPlay()) << "paused at once";
    // Stop answers at once: the controls go and the button shows, pressed,
    // with its word, that the file is being saved off the GUI thread.
    QTest::mouseClick(bar()->stopButton(), Qt::LeftButton);
    EXPECT_FALSE(model->recording());
    EXPECT_TRUE(model->snapshotRecordModel().recordFinishing());
    EXPECT_TRUE(bar()->recordButton()->isVisible());
    EXPECT_FALSE(bar()->recordingControls()->isVisible());
    EXPECT_EQ(bar()->recordButton()->picture(), "ic_tool_recording_press");
    EXPECT_EQ(bar()->recordButton()->toolTip(), ui::Resources::text("record_saving"));
    ASSERT_TRUE(waitUntil([&] { return !model->snapshotRecordModel().recordFinishing(); }));
    EXPECT_NE(bar()->recordButton()->picture(), "ic_tool_recording_press");
    EXPECT_EQ(bar()->recordButton()->toolTip(), ui::Resources::text("tool_record_tip"));
    EXPECT_FALSE(notice->isVisible()) << "the notice of the recording's sound stays after it";
    unsetenv("PULSE_SERVER");
}

TEST_F(HomeToolbarTest, TransformButtonsAndSlidersWriteTheController) {
    QTest::mouseClick(bar()->transformButton(), Qt::LeftButton);
    ui::TransformPanel* panel = bar()->transformPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->size(), QSize(200, 186));
    // The zoom slider, the last row, keeps clear of the bottom edge.
    const QRect zoom(panel->zoomSlider()->mapTo(panel, QPoint()), panel->zoomSlider()->size());
    EXPECT_LE(zoom.bottom(), panel->height() - 1 - 12) << zoom.bottom();
    const auto factory = model->adjustService()->adjustFactory();
    const auto before = model->rotationValue();
    for (int i = 0; i < 4; ++i) QTest::mouseClick(panel->rotateRight(), Qt::LeftButton);
    EXPECT_EQ(model->rotationValue() - before, 360);
    QTest::mouseClick(panel->rotateLeft(), Qt::LeftButton);
    EXPECT_EQ(model->rotationValue() - before, 270);
    QTest::mouseClick(panel->flipHorizontal(), Qt::LeftButton);
    EXPECT_EQ(factory->flipAdjust->adjustMetadata()->adjustLabel(), AdjustLabel(int64_t{0}));
    QTest::mouseClick(panel->flipVertical(), Qt::LeftButton);
    EXPECT_EQ(factory->flipAdjust->adjustMetadata()->adjustLabel(), AdjustLabel(int64_t{1}));

    // A value beyond the bounds shows the thumb at the end and writes nothing.
    ui::ValueSlider* slider = panel->transparencySlider();
    model->setTransparentValue(150);
    QSignalSpy writes(model.get(), &HomeViewModel::transparentValueChanged);
    const QImage shot = grabImage(slider);
    const int y = slider->height() / 2;
    EXPECT_FALSE(near(pixel(shot, {slider->width() / 2, y}), QColor("#616161"), 12));
    EXPECT_TRUE(near(pixel(shot, {slider->width() - 8, y}), QColor("#616161"), 12));
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(model->transparentValue(), 150);
    // A drag writes every value it passes.
    mousePress(slider, {double(slider->width() - 8), double(y)});
    mouseMove(slider, {8 + (slider->width() - 16) * 0.4, double(y)});
    mouseMove(slider, {8 + (slider->width() - 16) * 0.25, double(y)});
    mouseRelease(slider, {8 + (slider->width() - 16) * 0.25, double(y)});
    EXPECT_GE(writes.count(), 2);
    EXPECT_DOUBLE_EQ(model->transparentValue(), 25);
    panel->close();
}

TEST_F(HomeToolbarTest, ResetPutsTheTransformSlidersAtTheValuesOfTheEmptyChain) {
    QTest::mouseClick(bar()->transformButton(), Qt::LeftButton);
    ui::TransformPanel* panel = bar()->transformPanel();
    ASSERT_TRUE(panel->isVisible());
    QTest::mouseClick(panel->rotateRight(), Qt::LeftButton);
    model->setTransparentValue(40);
    model->setZoomValue(30);
    const auto service = model->adjustService();
    ASSERT_TRUE(service->isRunning(AdjustCategory::transform, AdjustAction::transparency));
    // Where each slider's thumb stands: 0 at the left end, 100 at the right.
    const auto thumbAt = [](ui::ValueSlider* slider, double value) {
        const QPoint at(int(8 + (slider->width() - 16) * value / 100), slider->height() / 2);
        return near(pixel(grabImage(slider), at), QColor("#616161"), 12);
    };
    ASSERT_TRUE(thumbAt(panel->transparencySlider(), 40));
    ASSERT_TRUE(thumbAt(panel->zoomSlider(), 30));

    QTest::mouseClick(bar()->resetButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return model->transparentValue() == 100 && model->zoomValue() == 0; }))
        << "the sliders kept their values";
    EXPECT_TRUE(thumbAt(panel->transparencySlider(), 100));
    EXPECT_FALSE(thumbAt(panel->transparencySlider(), 40));
    EXPECT_TRUE(thumbAt(panel->zoomSlider(), 0));
    EXPECT_FALSE(thumbAt(panel->zoomSlider(), 30));
    EXPECT_FALSE(service->isRunning(AdjustCategory::transform, AdjustAction::transparency))
        << "showing full opacity adds no stage";
    // A turn after the reset starts from upright.
    EXPECT_EQ(model->rotationValue(), 0);
    QTest::mouseClick(panel->rotateRight(), Qt::LeftButton);
    EXPECT_EQ(model->rotationValue(), 90);
    panel->close();
}

// A turn of the extension's switch that could not be kept for the next
// start is said under the rows while the controller says so: the panel holds
// the line whole (growing when it must), keeps its width and its place under
// the button, and is as before once the line goes.
TEST_F(HomeToolbarTest, TheOutputPanelSaysWhileATurnOfTheSwitchCouldNotBeKept) {
    QTest::mouseClick(bar()->pushButton(), Qt::LeftButton);
    ui::OutputPanel* panel = bar()->outputPanel();
    ASSERT_TRUE(panel->isVisible());
    ASSERT_EQ(panel->height(), 300);
    const QRect before = panel->geometry();
    QLabel* line = panel->keepNotice();
    EXPECT_FALSE(line->isVisible());

    const std::string notice = bundle::localizedFormat("setting_not_kept", {"database or disk is full"});
    model->setCameraExtensionKeepNotice(notice);
    QApplication::processEvents();
    ASSERT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(), QString::fromStdString(notice) + ' ' + ui::Resources::text("setting_not_kept_help"));
    EXPECT_GE(panel->height(), 300);
    EXPECT_EQ(panel->width(), before.width());
    EXPECT_EQ(panel->geometry().topLeft(), before.topLeft());
    const QRect placed(line->mapTo(panel, QPoint()), line->size());
    EXPECT_TRUE(panel->rect().contains(placed));
    EXPECT_GT(placed.top(), panel->extensionSwitch()->mapTo(panel, QPoint()).y());
    EXPECT_LT(placed.bottom(), panel->connectGuide()->mapTo(panel, QPoint()).y());

    model->setCameraExtensionKeepNotice({});
    QApplication::processEvents();
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(panel->geometry(), before);
}

// Runs every administrator command as this user, without a prompt (the
// plug-in's install into the test's folder).
struct AgreeingRunner : privileged::CommandRunner {
    privileged::Result run(const std::vector<std::string>& argv, bool) override {
        return privileged::PkexecRunner().run(argv, false);
    }
};

TEST_F(HomeToolbarTest, OutputSwitchesWriteTheirOwnFlagAndTheOutputFollowsEachWrite) {
    privileged::setRunner(std::make_shared<AgreeingRunner>());
    OXDriveInstaller::setPluginFolder(HomeFixture::home->path() + "/plugins");
    QTest::mouseClick(bar()->pushButton(), Qt::LeftButton);
    ui::OutputPanel* panel = bar()->outputPanel();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), 300);
    auto* plugin = panel->pluginSwitch();
    auto* extension = panel->extensionSwitch();
    EXPECT_EQ(plugin->size(), QSize(37, 18));
    auto output = model->virtualCameraOutput();
    ASSERT_TRUE(output);

    // Off: qd_white_3 track, qd_white knob 9 left of the centre.
    QImage shot = grabImage(plugin);
    EXPECT_TRUE(near(pixel(shot, {33, 9}), QD_Color::qd_white_3(), 6));
    EXPECT_TRUE(near(pixel(shot, {18 - 9, 9}), QD_Color::qd_white(), 6));

    QSignalSpy pluginWrites(model.get(), &HomeViewModel::isPushStreamToVirtualCamChanged);
    QSignalSpy extensionWrites(model.get(), &HomeViewModel::isPushStreamToCameraExtensionChanged);
    QTest::mouseClick(plugin, Qt::LeftButton);
    output->waitForInstaller();
    QApplication::processEvents();
    EXPECT_TRUE(model->isPushStreamToVirtualCam());
    EXPECT_TRUE(output->isPushStreamToVirtualCam());
    EXPECT_FALSE(model->isPushStreamToCameraExtension()) << "the other output stays as it was";
    EXPECT_EQ(extensionWrites.count(), 0);
    EXPECT_EQ(model->layer()->referenceCount(), 1);
    // On: qd_green track, qd_black knob 9 right of the centre.
    shot = grabImage(plugin);
    EXPECT_TRUE(near(pixel(shot, {4, 9}), QD_Color::qd_green(), 6));
    EXPECT_TRUE(near(pixel(shot, {18 + 9, 9}), QD_Color::qd_black(), 6));

    // Both together.
    QTest::mouseClick(extension, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(model->isPushStreamToCameraExtension());
    EXPECT_TRUE(model->isPushStreamToVirtualCam());
    EXPECT_EQ(model->layer()->referenceCount(), 2);

    // Two quick clicks: two writes, each followed by its output.
    const int before = extensionWrites.count();
    QTest::mouseClick(extension, Qt::LeftButton);
    EXPECT_FALSE(model->isPushStreamToCameraExtension());
    EXPECT_EQ(model->layer()->referenceCount(), 1);
    QTest::mouseClick(extension, Qt::LeftButton);
    EXPECT_TRUE(model->isPushStreamToCameraExtension());
    EXPECT_EQ(model->layer()->referenceCount(), 2);
    EXPECT_EQ(extensionWrites.count() - before, 2);
    EXPECT_TRUE(extension->isChecked());

    // The controller's own change moves the switch.
    model->setIsPushStreamToCameraExtension(false);
    EXPECT_FALSE(extension->isChecked());
    QTest::mouseClick(plugin, Qt::LeftButton);
    output->waitForInstaller();
    QApplication::processEvents();
    EXPECT_FALSE(output->isPushStreamToVirtualCam());

    // The plug-in's switch and the toolbar show it on only while its copy
    // gives the element: a removal turns both off, and the next click shows
    // on only once the copy is back.
    QTest::mouseClick(plugin, Qt::LeftButton);
    output->waitForInstaller();
    QApplication::processEvents();
    EXPECT_TRUE(plugin->isChecked());
    EXPECT_EQ(bar()->pushButton()->picture(), "ic_tool_pushing");
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::uninstallCamDriver);
    QApplication::processEvents();
    output->waitForInstaller();
    QApplication::processEvents();
    EXPECT_FALSE(OXDriveInstaller::canUninstallCamera());
    EXPECT_FALSE(model->isPushStreamToVirtualCam());
    EXPECT_FALSE(model->virtualDriverWell());
    EXPECT_FALSE(plugin->isChecked());
    EXPECT_NE(bar()->pushButton()->picture(), "ic_tool_pushing");
    EXPECT_EQ(model->layer()->referenceCount(), 0);
    QTest::mouseClick(plugin, Qt::LeftButton);
    EXPECT_TRUE(model->isPushStreamToVirtualCam());
    // On its way while the plug-in is installed: the knob at the centre, and
    // the description says so.
    EXPECT_TRUE(plugin->isBusy()) << "the switch does not show the installation";
    EXPECT_EQ(plugin->knobOffset(), 0);
    EXPECT_EQ(panel->pluginDescription()->text(), ui::Resources::text("camera_plugin_installing"));
    EXPECT_NE(bar()->pushButton()->picture(), "ic_tool_pushing");
    output->waitForInstaller();
    QApplication::processEvents();
    EXPECT_FALSE(plugin->isBusy());
    EXPECT_EQ(panel->pluginDescription()->text(), ui::Resources::text("push_tip_des"));
    EXPECT_TRUE(plugin->isChecked());
    EXPECT_EQ(bar()->pushButton()->picture(), "ic_tool_pushing");
    QTest::mouseClick(plugin, Qt::LeftButton);
    output->waitForInstaller();
    QApplication::processEvents();

    // The description wraps at 278 and the row does not grow wider.
    EXPECT_EQ(panel->pluginDescription()->width(), 278);
    EXPECT_TRUE(panel->pluginDescription()->wordWrap());
    EXPECT_GT(panel->pluginDescription()->heightForWidth(278), QFontMetrics(panel->pluginDescription()->font()).height());
    panel->close();
    privileged::setRunner(nullptr);
}

}  // namespace
}  // namespace velorin::testing
