// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the home toolbar and what it opens, drawn on Xvfb: the toolbar
// with a phone, while recording and with an output on; each popover below
// its button; the selected camera box; the floating camera window.
#include <gtest/gtest.h>

#include <QTest>

#include "platform/bundle/Bundle.h"
#include "tests/ui/home/HomeViewFixture.h"
#include "tests/ui/home/screenshots/ScreenshotPictures.h"
#include "tests/ui/support/Screenshot.h"
#include "ui/home/CameraPreviewBox.h"
#include "ui/home/DragCamView.h"
#include "ui/home/HomeToolbar.h"
#include "ui/home/OutputPanel.h"
#include "ui/home/SelectionListPopover.h"
#include "ui/home/SnapshotSavedTip.h"
#include "ui/home/TransformPanel.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

class ToolbarScreenshots : public HomeViewFixture {
protected:
    void SetUp() override {
        if (!screenshotsAvailable()) GTEST_SKIP() << "no X server for screenshots";
        HomeViewFixture::SetUp();
        home->move(0, 0);
        showAndStart({1074, 602});
        model->setBackgroundFrame(wall({1920, 1080}));
        model->setCameraFrame(person({1280, 720}));
    }
    ui::HomeToolbar* bar() const { return home->toolbar(); }

    // A plain room: a warm wall over a wooden floor.
    static imaging::ImageRef wall(QSize size) {
        return picture(size, [&](QPainter& p) {
            p.fillRect(QRect(QPoint(), size), QColor("#C9B79C"));
            p.fillRect(QRect(0, size.height() * 3 / 4, size.width(), size.height() / 4), QColor("#7A5A3A"));
            p.fillRect(QRect(size.width() / 8, size.height() / 6, size.width() / 5, size.height() / 3), QColor("#5E7F9B"));
        });
    }
    static imaging::ImageRef person(QSize size) {
        return picture(size, [&](QPainter& p) { paintPerson(p, size, QColor("#8A8F99")); });
    }
    void shot(QWidget* widget, const char* name) {
        QApplication::processEvents();
        EXPECT_FALSE(saveScreenshot(widget, QString::fromLatin1(name)).isEmpty()) << name;
    }
};

TEST_F(ToolbarScreenshots, ToolbarStatesPopoversBoxAndFloatingWindow) {
    shot(home.get(), "home-toolbar");

    // A phone with two cameras, a recording running, the extension output on.
    model->setIsPhoneCamera(true);
    model->setIsSupportDoubleCamera(true);
    model->setRecording(true);
    model->setRecordPlay(true);
    model->setRecordTimeStr("00:01:27");
    model->setIsPushStreamToCameraExtension(true);
    shot(home.get(), "home-toolbar-phone-recording");
    model->setRecording(false);
    model->setRecordPlay(false);

    // Two microphones, the second chosen.
    MicrophoneList microphones;
    for (const char* name : {"Built-in Audio Analog Stereo", "USB Headset Microphone"}) {
        auto item = std::make_shared<MicrophoneItem>();
        item->setUniqueID(name);
        item->setName(std::string(name));
        microphones.push_back(item);
    }
    microphones.back()->setSelected(true);
    model->setMicrophoneItems(microphones);

    struct Open {
        const char* name;
        QWidget* popover;
        std::function<void()> show, hide;
    };
    const Open popovers[] = {
        {"home-popover-hd", bar()->hdList(), [&] { home->setShowHD(true); }, [&] { home->setShowHD(false); }},
        {"home-popover-transform", bar()->transformPanel(), [&] { home->setShowTransform(true); }, [&] { home->setShowTransform(false); }},
        {"home-popover-microphone", bar()->microphoneList(), [&] { home->setShowMicrophone(true); }, [&] { home->setShowMicrophone(false); }},
        {"home-popover-output", bar()->outputPanel(), [&] { home->setShowPushing(true); }, [&] { home->setShowPushing(false); }},
        {"home-popover-output-not-kept", bar()->outputPanel(),
         [&] {
             model->setCameraExtensionKeepNotice(
                 bundle::localizedFormat("setting_not_kept", {"database or disk is full"}));
             home->setShowPushing(true);
         },
         [&] {
             home->setShowPushing(false);
             model->setCameraExtensionKeepNotice({});
         }},
        {"home-popover-snapshot", bar()->snapshotTip(),
         [&] { model->snapshotRecordModel().snapshotFinished({SnapshotResult::Outcome::saved, "/home/ada/Pictures/a.png", {}}); },
         [&] { model->setShowSnapshotSuccessTip(false); }},
        {"home-popover-snapshot-failed", bar()->snapshotTip(),
         [&] {
             model->snapshotRecordModel().snapshotFinished({SnapshotResult::Outcome::notWritten,
                                                            "/media/ada/CARD/Velorin/12:00:00.000.png",
                                                            "No space left on device"});
         },
         [&] { model->setShowSnapshotSuccessTip(false); }},
        {"home-popover-snapshot-nothing", bar()->snapshotTip(),
         [&] { model->snapshotRecordModel().snapshotFinished({SnapshotResult::Outcome::nothingToSave, {}, {}}); },
         [&] { model->setShowSnapshotSuccessTip(false); }},
    };
    for (const auto& popover : popovers) {
        popover.show();
        QTest::qWait(100);
        shot(home.get(), popover.name);
        // The popover alone, also where it reaches past the home window.
        shot(popover.popover, (std::string(popover.name) + "-alone").c_str());
        popover.hide();
    }
    model->setIsPushStreamToCameraExtension(false);

    // The transform panel with the picture faded and zoomed, then after the
    // toolbar's reset.
    home->setShowTransform(true);
    model->setTransparentValue(35);
    model->setZoomValue(60);
    QTest::qWait(100);
    shot(bar()->transformPanel(), "home-popover-transform-before-reset");
    bar()->resetButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model->transparentValue() == 100 && model->zoomValue() == 0; }));
    shot(home.get(), "home-popover-transform-after-reset");
    shot(bar()->transformPanel(), "home-popover-transform-after-reset-alone");
    home->setShowTransform(false);

    // The box at the top-left corner, selected.
    model->setCameraBoxWidth(420);
    model->setCameraBoxHeight(236.25);
    model->setCameraOffset({-120, -40});
    home->setSelect(true);
    shot(home.get(), "home-box-selected");
    home->setSelect(false);

    // The floating window: the background filled, the camera over it.
    auto* floating = new ui::DragCamView(ui::DragCameraViewModel::create());
    floating->setAttribute(Qt::WA_DeleteOnClose);
    floating->move(200, 200);
    // Shown first: a window that appears takes the composition's background
    // (none here) and frame size, which the pictures below then replace.
    floating->show();
    QApplication::processEvents();
    floating->dragcamVM()->backgroundFrameOutputWithFrame(wall({1920, 1080}));
    floating->dragcamVM()->frameOutputWithFrame(person({720, 1280}));
    shot(floating, "home-floating");
    // A 4:3 frame goes out: the window shows all of it, at its shape.
    floating->dragcamVM()->frameSizeOutput(640, 480);
    floating->dragcamVM()->backgroundFrameOutputWithFrame(wall({640, 480}));
    floating->dragcamVM()->frameOutputWithFrame(person({480, 640}));
    shot(floating, "home-floating-four-three");
    floating->close();
}

}  // namespace
}  // namespace velorin::testing
