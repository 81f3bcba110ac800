// SPDX-License-Identifier: GPL-3.0-or-later
// The connect panel and the two camera choosers offscreen over a started
// controller: rows and forms, hover by grabbed pixels, the phones of the
// test peer on loopback, the store buttons through a stand-in desktop
// opener, the local cameras from a scripted device list (none: the word
// that none was found), and which phone list follows the registry.
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QLabel>

#include <filesystem>
#include <fstream>

#include "home/PhoneCamViewModel.h"
#include "platform/desktop/Desktop.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/usb/AdbServer.h"
#include "sources/capture/CaptureDevices.h"
#include "tests/support/Eventually.h"
#include "tests/ui/pickers/PickerFixture.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/pickers/ConnectView.h"
#include "ui/pickers/OpenLink.h"
#include "ui/pickers/RequireConnectView.h"
#include "ui/pickers/SelectLocalCamView.h"
#include "ui/pickers/SelectPhoneCamView.h"

namespace velorin::testing {
namespace {

using ui::ConnectView;
using ui::QD_Color;
using ui::SelectLocalCamView;
using ui::SelectPhoneCamView;

// Tests drive the choosers in two ways: through real messages from loopback phones, which pass
// through the controller and its registry, or by putting devices straight into a list model. Local
// cameras come from a scripted lister. Closed choosers are deleted later by Qt, so after a click
// that closes one a test calls flushDeletes() before it looks at the panel again.
class CameraPickersTest : public PickerFixture {
protected:
    // The lister and the programs are process-wide, so left in place they would reach the next
    // test. The base class is torn down last.
    void TearDown() override {
        CaptureDevices::setVideoLister(nullptr);
        desktop::setPrograms({});
        PickerFixture::TearDown();
    }
    // The text after the colon is the phone's name: "quadrell-camera-m:Anna's phone" yields a row
    // called "Anna's phone".
    void reply(PhoneUdp& from, const std::string& name) { sendToComputer(from, "quadrell-camera-m:" + name); }
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    // Qt holds back deleteLater() until control returns to an event loop, which a test body does
    // not do by itself. Sending these events by hand makes the deletion happen now; the null
    // receiver means all objects.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Gives null both when no chooser is open and when the open one is the local camera chooser.
    static SelectPhoneCamView* phoneChooser(ConnectView& panel) {
        return qobject_cast<SelectPhoneCamView*>(panel.chooser());
    }
};

TEST_F(CameraPickersTest, ThePanelShowsThePhoneRowAboveTheLocalRowAndEachRowItsChooser) {
    SelectSourceCatcher catcher;
    ConnectView panel;
    panel.resize(788, 458);
    showWindow(&panel);
    ASSERT_TRUE(panel.rows()->isVisible());
    EXPECT_EQ(panel.phoneRow()->size(), QSize(478, 84));
    EXPECT_EQ(panel.localRow()->size(), QSize(478, 84));
    // Both rows are mapped to the panel first, since their own positions are relative to whatever
    // widget holds them.
    EXPECT_LT(panel.phoneRow()->mapTo(&panel, QPoint()).y(), panel.localRow()->mapTo(&panel, QPoint()).y());

    click(panel.phoneRow());
    auto* chooser = phoneChooser(panel);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(panel.showPhoneCameras());
    EXPECT_FALSE(panel.rows()->isVisible());
    EXPECT_TRUE(chooser->isVisible());
    // Shown: its list follows the registry.
    EXPECT_EQ(PhoneListSlot::shared().installed(), chooser->phoneCamVM());
    // This copy keeps the first model alive. Without it, the next model could be created at the
    // same address and the comparison below would prove nothing.
    const auto firstList = chooser->phoneCamVM();
    click(chooser->backButton());
    flushDeletes();
    EXPECT_FALSE(panel.showPhoneCameras());
    EXPECT_TRUE(panel.rows()->isVisible());
    EXPECT_EQ(panel.chooser(), nullptr);

    // Every opening lists with a new model.
    click(panel.phoneRow());
    ASSERT_NE(phoneChooser(panel), nullptr);
    EXPECT_NE(phoneChooser(panel)->phoneCamVM(), firstList);
    click(phoneChooser(panel)->backButton());
    flushDeletes();

    click(panel.localRow());
    auto* local = qobject_cast<SelectLocalCamView*>(panel.chooser());
    ASSERT_NE(local, nullptr);
    EXPECT_FALSE(panel.rows()->isVisible());
    click(local->backButton());
    flushDeletes();
    EXPECT_TRUE(panel.rows()->isVisible());

    // Shown again with a chooser open: the rows.
    click(panel.localRow());
    panel.hide();
    panel.show();
    flushDeletes();
    EXPECT_TRUE(panel.rows()->isVisible());
    EXPECT_EQ(panel.chooser(), nullptr);
    EXPECT_TRUE(catcher.posted.empty());  // the back buttons post nothing
}

TEST_F(CameraPickersTest, RowsAndStoreButtonsChangeColourUnderThePointerPhoneRowsDoNot) {
    ConnectView panel;
    panel.resize(788, 458);
    showWindow(&panel);
    auto* row = panel.phoneRow();
    // One pixel in from the left edge at half height, where the row's outline runs.
    const QPoint outline(1, row->height() / 2);
    EXPECT_TRUE(near(pixel(grabImage(row), outline), QD_Color::qd_black_3(), 24));
    mouseEnter(row, QPointF(40, 40));
    EXPECT_TRUE(near(pixel(grabImage(row), outline), QD_Color::qd_brand(), 24));
    mouseLeave(row);
    EXPECT_TRUE(near(pixel(grabImage(row), outline), QD_Color::qd_black_3(), 24));

    click(panel.phoneRow());
    auto* chooser = phoneChooser(panel);
    ASSERT_NE(chooser, nullptr);
    auto* store = chooser->appStoreButton();
    // Three pixels in from the right edge, to read the button's fill and not what is drawn on it.
    const QPoint fill(store->width() - 3, store->height() / 2);
    EXPECT_TRUE(near(pixel(grabImage(store), fill), QD_Color::qd_black_2(), 4));
    mouseEnter(store, QPointF(5, 5));
    EXPECT_TRUE(near(pixel(grabImage(store), fill), QD_Color::qd_black_3(), 4));
    mouseLeave(store);

    // The device goes straight into the model with no phone behind it, so the row does not depend
    // on network timing.
    chooser->phoneCamVM()->addDevice(
        std::make_shared<Device>("Anna's phone", "127.0.0.9", std::nullopt, 0.0, ConnectWay::wifi, true));
    ASSERT_TRUE(waitUntil([&] { return chooser->phoneRows().size() == 1 && chooser->listForm()->isVisible(); }));
    auto* phoneRow = chooser->phoneRows().front();
    EXPECT_EQ(phoneRow->size(), QSize(280, 74));
    const QImage plain = grabImage(phoneRow);
    mouseEnter(phoneRow, QPointF(10, 10));
    // The whole images are compared, so a single pixel changed by the hover would fail.
    EXPECT_EQ(grabImage(phoneRow), plain);
}

TEST_F(CameraPickersTest, TheChooserFollowsPhonesComingAndGoingWhileOpen) {
    ConnectView panel;
    panel.resize(788, 458);
    showWindow(&panel);
    click(panel.phoneRow());
    auto* chooser = phoneChooser(panel);
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->notFoundForm()->isVisible());

    reply(*phone, "Anna's phone");
    ASSERT_TRUE(waitUntil([&] { return chooser->listForm()->isVisible() && chooser->phoneRows().size() == 1; }, 1500));
    EXPECT_EQ(chooser->phoneRows().front()->accessibleName(), QStringLiteral("Anna's phone"));
    // Silence: the registry lets it go after two to three seconds.
    ASSERT_TRUE(waitUntil([&] { return chooser->notFoundForm()->isVisible(); }, 5000));
    EXPECT_TRUE(chooser->phoneRows().empty());
    // The second phone uses the first one's port on another loopback address, so the two are told
    // apart by address.
    auto second = phoneOn("127.0.0.3", phone->port());
    reply(*second, "Ben's phone");
    ASSERT_TRUE(waitUntil([&] { return chooser->listForm()->isVisible() && chooser->phoneRows().size() == 1; }, 1500));
    EXPECT_EQ(chooser->phoneRows().front()->accessibleName(), QStringLiteral("Ben's phone"));
}

TEST_F(CameraPickersTest, PhoneNamesAreKeysOrPlainText) {
    auto list = PhoneCamViewModel::create();
    // The pair is the chooser's "shown" binding, a getter and a setter. This one always says shown
    // and ignores being told to close.
    SelectPhoneCamView chooser(list, {[] { return true; }, [](const bool&) {}});
    showWindow(&chooser);
    // The first name is also a key of the text resources and comes out as that key's text. The
    // second is no key and must appear letter for letter, not as bold text.
    for (const auto& [name, ip] : {std::pair{"google_store", "127.0.0.5"}, std::pair{"<b>x</b>", "127.0.0.6"}})
        list->addDevice(std::make_shared<Device>(name, ip, std::nullopt, 0.0, ConnectWay::wifi, true));
    ASSERT_TRUE(waitUntil([&] { return chooser.phoneRows().size() == 2; }));
    EXPECT_EQ(chooser.phoneRows()[0]->accessibleName(), ui::Resources::text("google_store"));
    EXPECT_EQ(chooser.phoneRows()[0]->accessibleName(), QStringLiteral("Google Play"));
    EXPECT_EQ(chooser.phoneRows()[1]->accessibleName(), QStringLiteral("<b>x</b>"));
}

// Under the guide, in the warning colour, a line says that Android phones
// cannot connect over USB, and why, while the adb server's notices say so:
// from the start that left no server until one answers.
TEST_F(CameraPickersTest, TheChooserSaysWhileAndroidPhonesCannotConnectOverUsb) {
    auto& center = notify::NotificationCenter::defaultCenter();
    // Notices go through a process-wide center, so a failure from an earlier start could otherwise
    // still be showing.
    center.post(AdbServer::kServerNotification);  // whatever a start of this process left
    auto list = PhoneCamViewModel::create();
    SelectPhoneCamView chooser(list, {[] { return true; }, [](const bool&) {}});
    chooser.resize(788, 458);
    showWindow(&chooser);
    ASSERT_TRUE(waitUntil([&] { return list->androidUsbFailure().empty(); }));
    QLabel* line = chooser.androidUsbNotice();
    EXPECT_FALSE(line->isVisible());
    // Counts the pixels of the drawn chooser that are close to the warning colour. Zero while the
    // line is hidden means nothing else in the chooser uses that colour, so later pixels can only
    // come from the line.
    const auto warningPixels = [&] {
        const QImage picture = grabImage(&chooser);
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                if (near(picture.pixelColor(x, y), QD_Color::named("WarningText"), 40)) ++n;
        return n;
    };
    EXPECT_EQ(warningPixels(), 0);

    // The string sent with the notice is the reason. The line puts its own words before it and a
    // full stop after it.
    center.post(AdbServer::kNoServerNotification, std::string("adb start-server left no server on port 5037"));
    ASSERT_TRUE(waitUntil([&] { return line->isVisible(); }));
    EXPECT_TRUE(line->text().startsWith(
        QStringLiteral("Android phones cannot connect over USB: adb start-server left no server on port 5037.")))
        << line->text().toStdString();
    // Under the help link, inside the chooser, drawn.
    const QRect placed(line->mapTo(&chooser, QPoint()), line->size());
    EXPECT_GT(placed.top(), chooser.helpLink()->mapTo(&chooser, QPoint()).y());
    // The whole rectangle must lie inside, so a line pushed partly below the chooser's lower edge
    // fails too.
    EXPECT_TRUE(chooser.rect().contains(placed)) << placed.bottom() << " of " << chooser.height();
    // A widget can be visible and still draw nothing readable, so the colour itself is looked for.
    EXPECT_GT(warningPixels(), 100);

    center.post(AdbServer::kServerNotification);
    ASSERT_TRUE(waitUntil([&] { return !line->isVisible(); }));
    EXPECT_EQ(warningPixels(), 0);
}

TEST_F(CameraPickersTest, StoreButtonsAndTheHelpLinkOpenTheirAddressesOtherTextsNothing) {
    const std::string record = home->path() + "/opened.txt";
    const std::string opener = home->path() + "/xdg-open";
    // The script appends its first argument as one line, so each opening leaves one line in the
    // record. The temporary stream is closed at the end of this statement, which matters because a
    // file still open for writing cannot be executed.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << record << "'\n";
    std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
    // "false" is a command that fails at once, so opening through gdbus cannot succeed and the
    // xdg-open script gets the address.
    desktop::setPrograms({.gdbus = "false", .xdgOpen = opener});
    // Reads the record anew on each call. Before the first opening the file does not exist and the
    // list is empty.
    auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(record);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };

    SelectPhoneCamView chooser(PhoneCamViewModel::create(), {[] { return true; }, [](const bool&) {}});
    showWindow(&chooser);
    click(chooser.appStoreButton());
    // Waiting after each click keeps the record in click order, since the openers run as separate
    // processes and could otherwise overtake one another.
    ASSERT_TRUE(test::eventually([&] { return lines().size() == 1; }));
    click(chooser.googlePlayButton());
    ASSERT_TRUE(test::eventually([&] { return lines().size() == 2; }));
    click(chooser.helpLink());
    ASSERT_TRUE(test::eventually([&] { return lines().size() == 3; }));
    EXPECT_EQ(lines(), (std::vector<std::string>{ui::Resources::text("appstore_url").toStdString(),
                                                 ui::Resources::text("velorin_google_play").toStdString(),
                                                 ui::Resources::text("velorin_open_debug_url").toStdString()}));
    // A text that forms no web address opens nothing.
    EXPECT_FALSE(ui::openLocalizedUrl("CPW_Setup_Two_3"));
    EXPECT_FALSE(ui::openLocalizedUrl("no_such_key"));
    // Gives an opener started by mistake the time to write its line before the count is taken.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(lines().size(), 3u);
}

// Sets only the name and the unique id, the two values these tests tell cameras apart by.
avfoundation::CaptureDeviceRef camera(const std::string& name, const std::string& uid) {
    auto device = std::make_shared<avfoundation::CaptureDevice>();
    device->localizedName = name;
    device->uniqueID = uid;
    return device;
}

TEST_F(CameraPickersTest, LocalCamerasLayOutInOneToFourColumns) {
    struct Case {
        std::vector<std::string> names;
        int cells, columns, rows;
    };
    // "Velorin IO" is on the device list but gets no cell, while names with "obs" in them are
    // kept. The column count is 1 even with no cameras. Five cameras fill four columns and leave
    // one for a second row.
    const Case cases[] = {
        {{}, 0, 1, 0},
        {{"Velorin IO"}, 0, 1, 0},
        {{"obs"}, 1, 1, 1},
        {{"mmhmm OBS", "EpocCam"}, 2, 2, 1},
        {{"A", "B", "C", "D", "E"}, 5, 4, 2},
    };
    for (const auto& c : cases) {
        std::vector<avfoundation::CaptureDeviceRef> devices;
        for (std::size_t i = 0; i < c.names.size(); ++i) devices.push_back(camera(c.names[i], "uid-" + std::to_string(i)));
        // The list is captured by value because the lister stays installed after this pass of the
        // loop has ended, until the next pass or TearDown replaces it.
        CaptureDevices::setVideoLister([devices] { return devices; });
        // Declared before the chooser, which holds references to it through the binding and so
        // must be destroyed first.
        bool presented = true;
        SelectLocalCamView chooser(std::make_shared<LocalCamViewModel>(),
                                   {[&] { return presented; }, [&](const bool& v) { presented = v; }});
        chooser.resize(788, 458);
        showWindow(&chooser);
        SCOPED_TRACE(c.names.size());
        ASSERT_EQ(static_cast<int>(chooser.cells().size()), c.cells);
        EXPECT_EQ(SelectLocalCamView::columnCount(chooser.localCamVM()->localCameras().size()), c.columns);
        int columns = 0, rows = 0;
        for (auto* cell : chooser.cells()) {
            int row, column, rowSpan, columnSpan;
            // Positions count from 0, so the highest index plus one is the number of columns or
            // rows in use.
            chooser.grid()->getItemPosition(chooser.grid()->indexOf(cell), &row, &column, &rowSpan, &columnSpan);
            columns = std::max(columns, column + 1);
            rows = std::max(rows, row + 1);
        }
        // With no cells the measured number stays 0 while columnCount() answers 1, so the two are
        // compared only when there is something to measure.
        if (c.cells > 0) { EXPECT_EQ(columns, c.columns); }
        EXPECT_EQ(rows, c.rows);
        // With none listed the chooser says that no camera was found.
        EXPECT_EQ(chooser.notFound()->isVisible(), c.cells == 0);
        bool said = false;
        // The wording is checked in all cases, even where the form is hidden because cameras were
        // found.
        for (const auto* label : chooser.notFound()->findChildren<QLabel*>())
            said = said || label->text() == ui::Resources::text("not_found_local_camera");
        EXPECT_TRUE(said);
    }
}

TEST_F(CameraPickersTest, ALocalPickPostsTypeNineAndClosesBackPostsNothing) {
    CaptureDevices::setVideoLister([] { return std::vector{camera("EpocCam", "epoc"), camera("Desk camera", "usb-2")}; });
    SelectSourceCatcher catcher;
    ConnectView panel;
    panel.resize(788, 458);
    showWindow(&panel);
    click(panel.localRow());
    auto* chooser = qobject_cast<SelectLocalCamView*>(panel.chooser());
    ASSERT_NE(chooser, nullptr);
    click(chooser->backButton());
    flushDeletes();
    EXPECT_TRUE(catcher.posted.empty());
    EXPECT_TRUE(panel.rows()->isVisible());

    click(panel.localRow());
    // The pointer must be fetched again: the first chooser was deleted by flushDeletes() and this
    // is a new one.
    chooser = qobject_cast<SelectLocalCamView*>(panel.chooser());
    ASSERT_NE(chooser, nullptr);
    ASSERT_EQ(chooser->cells().size(), 2u);
    // Hovered, the picture's frame shows in qd_brand.
    auto* cell = chooser->cells()[1];
    // The picture is centred in its cell, so half the spare width is where it starts and one more
    // pixel is on its frame. In a cell 40 pixels wider than the picture, x is 21.
    const QPoint frame((cell->width() - SelectLocalCamView::kCellWidth) / 2 + 1, 30);
    EXPECT_FALSE(near(pixel(grabImage(cell), frame), QD_Color::qd_brand(), 24));
    mouseEnter(cell, QPointF(10, 10));
    EXPECT_TRUE(near(pixel(grabImage(cell), frame), QD_Color::qd_brand(), 24));
    click(cell);
    // The pick closes the chooser, so from here on neither the chooser nor the cell may be
    // touched.
    flushDeletes();
    ASSERT_EQ(catcher.posted.size(), 1u);
    EXPECT_EQ(catcher.posted[0]->sourceType, WebcamType::local);
    // The posted id is the camera's unique id, not its name, and belongs to the second cell that
    // was clicked.
    EXPECT_EQ(catcher.posted[0]->sourceId, "usb-2");
    EXPECT_FALSE(panel.showLocalCameras());
    EXPECT_TRUE(panel.rows()->isVisible());
}

TEST_F(CameraPickersTest, OnlyTheChooserShownLastFollowsAndConsentRequestsStillArrive) {
    // The home view's own chooser keeps the list made with it.
    auto homeList = PhoneCamViewModel::create();
    // Starts false and the chooser is not shown yet, so the home list is not installed while the
    // panel is being opened and closed.
    bool homeShown = false;
    SelectPhoneCamView homeChooser(homeList, {[&] { return homeShown; }, [&](const bool& v) { homeShown = v; }});
    homeChooser.resize(788, 458);
    ConnectView panel;
    panel.resize(788, 458);
    showWindow(&panel);

    // Fifty openings of the panel's chooser: each list goes when its chooser does.
    std::vector<std::weak_ptr<PhoneCamViewModel>> lists;
    for (int i = 0; i < 50; ++i) {
        click(panel.phoneRow());
        ASSERT_NE(phoneChooser(panel), nullptr);
        lists.push_back(phoneChooser(panel)->phoneCamVM());
        click(phoneChooser(panel)->backButton());
        flushDeletes();
    }
    // Only the last is held, by the slot, and it keeps following after its chooser closed.
    for (std::size_t i = 0; i + 1 < lists.size(); ++i) EXPECT_TRUE(lists[i].expired()) << i;
    // From here the test shares ownership, so this list can still be examined after the slot has
    // moved on to the home list.
    auto panelList = lists.back().lock();
    ASSERT_TRUE(panelList);
    reply(*phone, "Anna's phone");
    ASSERT_TRUE(waitUntil([&] { return panelList->phoneCameras().size() == 1; }));

    // The home view's chooser shown: its list alone follows.
    showWindow(&homeChooser);
    EXPECT_EQ(PhoneListSlot::shared().installed(), homeList);
    EXPECT_EQ(homeList->phoneCameras().size(), 1u);  // known phones at once
    auto second = phoneOn("127.0.0.3", phone->port());
    reply(*second, "Ben's phone");
    ASSERT_TRUE(waitUntil([&] { return homeList->phoneCameras().size() == 2; }));
    // The home list has already heard of Ben. The extra 100 ms gives a late update the chance to
    // reach the panel's list, which must still hold Anna alone.
    QTest::qWait(100);
    EXPECT_EQ(panelList->phoneCameras().size(), 1u);

    // The controller still hears a phone's request.
    sendToComputer(*second, R"({"deviceName": "Ben's phone", "IPv4": "127.0.0.3"})");
    ASSERT_TRUE(waitUntil([&] { return !openViews<ui::RequireConnectView>("requireconnectview").empty(); }));
    EXPECT_EQ(openViews<ui::RequireConnectView>("requireconnectview").front()->deviceName(), "Ben's phone");
}

}  // namespace
}  // namespace velorin::testing
