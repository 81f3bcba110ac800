// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the camera pickers and the consent sheet for people to look
// at, drawn on the program's own X server: build/screenshots/pickers-*.png.
#include <gtest/gtest.h>

#include <QCursor>

#include "home/LocalCamViewModel.h"
#include "home/PhoneCamViewModel.h"
#include "home/PhoneListSlot.h"
#include "sources/capture/CaptureDevices.h"
#include "tests/home/HomeFixture.h"
#include "tests/ui/support/Screenshot.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/ConnectView.h"
#include "ui/pickers/RequireConnectView.h"
#include "ui/pickers/SelectLocalCamView.h"
#include "ui/pickers/SelectPhoneCamView.h"

namespace velorin::testing {
namespace {

using namespace ui;

// Renders the phone chooser, the local camera chooser, the connect panel and the consent sheet in
// chosen states and saves each as a picture. Each test first puts its state into a view model, the
// camera lister or the controller, then builds the view over it and saves it. The tests check that
// a picture was saved, not what it shows; an empty result from saveScreenshot is the failure. The
// fixture installs the process-wide phone registry and removes it, with any camera lister,
// afterwards.
avfoundation::CaptureDeviceRef camera(const std::string& name, const std::string& uid) {
    auto device = std::make_shared<avfoundation::CaptureDevice>();
    device->localizedName = name;
    device->uniqueID = uid;
    return device;
}

// The controller of the home fixture, whose registry the phone lists follow.
class PickerScreenshots : public HomeFixture {
protected:
    void SetUp() override {
        if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
        HomeFixture::SetUp();
        manager = DeviceManager::create(discover);
        PhoneListSlot::shared().setRegistry([this] { return manager; });
        pump = std::make_unique<MainQueuePump>();
        QCursor::setPos(1599, 999);  // no hover in the pictures
    }
    // gtest runs this even when SetUp skipped, so the same check keeps it from undoing what was
    // never set up.
    void TearDown() override {
        if (!screenshotsAvailable()) return;
        CaptureDevices::setVideoLister(nullptr);
        // The registry lambda holds this fixture's address, so it has to go before the fixture
        // does.
        PhoneListSlot::shared().setRegistry(nullptr);
        pump.reset();
        HomeFixture::TearDown();
    }
    // Reads as true whatever is written to it, so a chooser that writes false to dismiss itself
    // changes nothing.
    static Binding<bool> stays() {
        return {[] { return true; }, [](const bool&) {}};
    }
    // Lives inside the home fixture's span: made after its SetUp, dropped before its TearDown.
    std::unique_ptr<MainQueuePump> pump;
};

TEST_F(PickerScreenshots, ConnectPanel) {
    ConnectView panel;
    panel.resize(788, 458);
    EXPECT_FALSE(saveScreenshot(&panel, QStringLiteral("pickers-connect-panel")).isEmpty());
}

TEST_F(PickerScreenshots, PhoneChooserNotFoundAndList) {
    // A list shown without a registry subscription: refreshed empty, then filled by hand.
    auto list = PhoneCamViewModel::create();
    list->setShowNoPhoneCam(true);
    SelectPhoneCamView empty(list, stays());
    empty.resize(788, 458);
    EXPECT_FALSE(saveScreenshot(&empty, QStringLiteral("pickers-phone-not-found")).isEmpty());
    empty.hide();

    auto phones = PhoneCamViewModel::create();
    SelectPhoneCamView chooser(phones, stays());
    chooser.resize(788, 458);
    chooser.show();
    // The phones are added once the chooser is on screen, so the picture waits for both: two
    // phones must give exactly two rows, with the list form visible. On a timeout the message
    // gives the row count and the form's visibility.
    for (const auto& [name, ip] : {std::pair{"Anna's phone", "192.168.1.20"}, std::pair{"Ben's Pixel", "192.168.1.31"}})
        phones->addDevice(std::make_shared<Device>(name, ip, std::nullopt, 0.0, ConnectWay::wifi, true));
    ASSERT_TRUE(waitUntil([&] { return chooser.phoneRows().size() == 2 && chooser.listForm()->isVisible(); }))
        << chooser.phoneRows().size() << " rows, list form " << chooser.listForm()->isVisible();
    EXPECT_FALSE(saveScreenshot(&chooser, QStringLiteral("pickers-phone-list")).isEmpty());
}

TEST_F(PickerScreenshots, PhoneChooserWhileAndroidPhonesCannotConnectOverUsb) {
    auto list = PhoneCamViewModel::create();
    list->setShowNoPhoneCam(true);
    // A sample failure text handed straight to the model; the test itself starts no adb.
    list->setAndroidUsbFailure("adb start-server left no server on port 5037 (adb said: * failed to start daemon)");
    SelectPhoneCamView chooser(list, stays());
    chooser.resize(788, 458);
    EXPECT_FALSE(saveScreenshot(&chooser, QStringLiteral("pickers-phone-android-usb-unavailable")).isEmpty());
}

TEST_F(PickerScreenshots, LocalChooser) {
    // Set before the view model is made, so the chooser lists these five made-up cameras and not
    // those of the machine.
    CaptureDevices::setVideoLister([] {
        return std::vector{camera("Integrated Webcam", "usb-1"), camera("OBS Virtual Camera", "obs"),
                           camera("mmhmm", "mmhmm"), camera("ManyCam", "many"), camera("XSplit VCam", "xsplit")};
    });
    SelectLocalCamView chooser(std::make_shared<LocalCamViewModel>(), stays());
    chooser.resize(788, 458);
    EXPECT_FALSE(saveScreenshot(&chooser, QStringLiteral("pickers-local-cameras")).isEmpty());
}

TEST_F(PickerScreenshots, LocalChooserWithNoCamera) {
    // The element type is spelled out because an empty list gives nothing to deduce it from.
    CaptureDevices::setVideoLister([] { return std::vector<avfoundation::CaptureDeviceRef>{}; });
    SelectLocalCamView chooser(std::make_shared<LocalCamViewModel>(), stays());
    chooser.resize(788, 458);
    EXPECT_FALSE(saveScreenshot(&chooser, QStringLiteral("pickers-local-no-camera")).isEmpty());
}

TEST_F(PickerScreenshots, ConsentSheet) {
    // The sheet is passed no device, so the request goes to the controller before the sheet is
    // built.
    model->askToConnect(std::make_shared<Device>("Anna's phone", "127.0.0.2", std::nullopt, 0.0, ConnectWay::wifi, true));
    RequireConnectView sheet;
    EXPECT_FALSE(saveScreenshot(&sheet, QStringLiteral("pickers-consent")).isEmpty());
}

}  // namespace
}  // namespace velorin::testing
