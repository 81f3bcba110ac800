// SPDX-License-Identifier: GPL-3.0-or-later
// The home toolbar with what a user has around it: a phone streaming over
// loopback (the zoom slider's commands reach it, snapshots are taken of its
// pictures), the file manager (a stand-in that notes its arguments) and a
// private sound server (the microphone list).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cmath>
#include <filesystem>

#include "core/SettingManager.h"
#include "platform/desktop/Desktop.h"
#include "tests/home/StreamingPhone.h"
#include "tests/support/PulseServer.h"
#include "tests/ui/home/HomeViewFixture.h"
#include "ui/base/Resources.h"
#include "ui/home/HomeToolbar.h"
#include "ui/home/SelectionListPopover.h"
#include "ui/home/SnapshotSavedTip.h"
#include "ui/home/ToolButtons.h"
#include "ui/home/TransformPanel.h"
#include "ui/sliders/ValueSlider.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
using ui::HomeToolbar;

constexpr int64_t kTransformCategory = 1, kZoomAction = 1;

class HomeToolbarPhoneTest : public HomeViewFixture {
protected:
    void SetUp() override {
        HomeViewFixture::SetUp();
        // No sound server unless a test brings its own.
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
        showAndStart();
    }
    void TearDown() override {
        desktop::setPrograms({});
        unsetenv("PULSE_SERVER");
        HomeViewFixture::TearDown();
    }
    HomeToolbar* bar() const { return home->toolbar(); }

    // A phone on 127.0.0.2 streaming into the selected scene, its pictures
    // in the preview.
    void streamPhone() {
        announcePhone(*phone, "127.0.0.2");
        ASSERT_TRUE(streaming.start(connectPhone("127.0.0.2"), 200));
        ASSERT_TRUE(waitUntil([&] { return model->cameraFrame() != nullptr; }, 5000)) << "no picture from the phone";
        ASSERT_TRUE(waitUntil([&] { return model->isPhoneCamera(); }));
    }
    // Keeps the phone sending, 25 pictures a second, until `done` holds
    // (at most `ms`). After the last picture it starts again at the first
    // key picture.
    bool streamUntil(const std::function<bool()>& done, int ms = 5000) {
        QElapsedTimer paced;
        paced.start();
        return waitUntil(
            [&] {
                if (paced.elapsed() >= 40) {
                    paced.restart();
                    if (streaming.next >= streaming.units.size()) streaming.next = 2;
                    if (!streaming.sendUnits(1, 0)) return true;
                }
                return done();
            },
            ms);
    }
    static std::vector<fs::path> filesIn(const std::string& folder) {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) files.push_back(entry.path());
        return files;
    }

    StreamingPhone streaming;
};

TEST_F(HomeToolbarPhoneTest, EveryZoomWriteSendsThePhoneOneCommandWithTheWholeNumber) {
    streamPhone();
    QTest::mouseClick(bar()->transformButton(), Qt::LeftButton);
    ui::ValueSlider* slider = bar()->transformPanel()->zoomSlider();
    ASSERT_TRUE(slider->isVisible());
    // Commands the start or the scene sent before are passed over.
    while (nextPhoneCommand(*streaming.link, kTransformCategory, std::chrono::milliseconds(200))) {
    }

    std::vector<double> written;
    QObject::connect(model.get(), &HomeViewModel::zoomValueChanged, slider,
                     [&] { written.push_back(model->zoomValue()); });
    const double y = slider->height() / 2.0;
    const double track = slider->width() - 16;
    mousePress(slider, {8 + track * 0.1, y});
    mouseMove(slider, {8 + track * 0.337, y});
    mouseMove(slider, {8 + track * 0.62, y});
    mouseRelease(slider, {8 + track * 0.62, y});
    ASSERT_GE(written.size(), 3u);

    // One command a write, in order, the value cut to a whole number.
    for (double value : written) {
        const auto command = nextPhoneCommand(*streaming.link, kTransformCategory);
        ASSERT_TRUE(command) << "no command for " << value;
        EXPECT_EQ(*command, PhoneCommand(kTransformCategory, kZoomAction, int64_t(std::trunc(value)))) << value;
    }
    EXPECT_FALSE(nextPhoneCommand(*streaming.link, kTransformCategory, std::chrono::milliseconds(300)))
        << "more commands than writes";
    bar()->transformPanel()->close();
}

TEST_F(HomeToolbarPhoneTest, ASnapshotOfThePhonesPicturesIsSavedOnceAndShownInTheFileManager) {
    // The file manager: a stand-in that writes each argument on a line.
    const std::string bin = HomeFixture::home->path() + "/bin";
    fs::create_directories(bin);
    const std::string log = bin + "/gdbus.log";
    {
        QFile script(QString::fromStdString(bin + "/gdbus"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + log + "\"; done\n").c_str());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    desktop::setPrograms({bin + "/gdbus", bin + "/no-xdg-open"});

    auto& settings = SettingManager::shareSettingManager();
    const std::string folder = HomeFixture::home->path() + "/Shots/today";  // made by the click
    settings.setSnapshotDir(folder);
    settings.setSnapshotFormat("png");
    settings.setSnapshotSound("close");
    settings.setSnapshotDelay("3");
    streamPhone();

    // Before a snapshot "snapshot_view" shows nothing.
    ui::SnapshotSavedTip::revealSnapshot(*model);
    EXPECT_FALSE(fs::exists(log));

    ui::StateToolButton* snapshot = bar()->snapshotButton();
    QTest::mouseClick(snapshot, Qt::LeftButton);
    ASSERT_TRUE(streamUntil([&] { return model->showDelay(); })) << "no count-down";
    // Made off the GUI thread, before the count-down.
    EXPECT_TRUE(fs::is_directory(folder));
    // Clicks during the count-down change nothing.
    QTest::mouseClick(snapshot, Qt::LeftButton);
    QTest::mouseClick(snapshot, Qt::LeftButton);
    ASSERT_TRUE(streamUntil([&] { return model->showSnapshotSuccessTip(); }, 10000)) << "no snapshot saved";
    auto files = filesIn(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), ".png");
    QFile saved(QString::fromStdString(files[0].string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.read(8), QByteArray("\x89PNG\r\n\x1a\n", 8));
    EXPECT_TRUE(bar()->snapshotTip()->isVisible());
    const QRect button(snapshot->mapToGlobal(QPoint(0, 0)), snapshot->size());
    EXPECT_GE(bar()->snapshotTip()->geometry().top(), button.bottom());

    // "snapshot_view" hands the file manager the saved file.
    QTest::mouseClick(bar()->snapshotTip()->viewButton(), Qt::LeftButton);
    // Off the GUI thread: the stand-in writes its arguments a line at a time.
    const auto called = [&] {
        QFile calls(QString::fromStdString(log));
        return calls.open(QIODevice::ReadOnly) &&
               calls.readAll().contains(QByteArray::fromStdString(desktop::fileUri(files[0].string())));
    };
    EXPECT_TRUE(waitUntil(called));
    // With no program to show it, the notice says so and names the file.
    desktop::setPrograms({bin + "/no-gdbus", bin + "/no-xdg-open"});
    QTest::mouseClick(bar()->snapshotTip()->viewButton(), Qt::LeftButton);
    const QString notShown = ui::Resources::text("snapshot_not_shown").arg(QString::fromStdString(files[0].string()));
    EXPECT_TRUE(waitUntil([&] { return bar()->snapshotTip()->detail().remove(QChar(0x200B)) == notShown; }))
        << bar()->snapshotTip()->detail().toStdString();
    EXPECT_TRUE(bar()->snapshotTip()->isVisible());
    desktop::setPrograms({bin + "/gdbus", bin + "/no-xdg-open"});
    bar()->snapshotTip()->close();
    EXPECT_FALSE(model->showSnapshotSuccessTip());

    // Two clicks at once without a count-down: the second finds the first pending.
    settings.setSnapshotDelay("immediately");
    QTest::mouseClick(snapshot, Qt::LeftButton);
    QTest::mouseClick(snapshot, Qt::LeftButton);
    ASSERT_TRUE(streamUntil([&] { return model->showSnapshotSuccessTip(); }, 10000));
    streamUntil([] { return false; }, 300);
    EXPECT_EQ(filesIn(folder).size(), 2u);
}

TEST_F(HomeToolbarPhoneTest, TheMicrophoneListIsReadAgainOnlyAsItOpens) {
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    auto* mic = bar()->micButton();
    ui::SelectionListPopover* list = bar()->microphoneList();

    // With no microphone the list opens and says so.
    ASSERT_EQ(std::system("pactl unload-module module-sine-source >/dev/null"), 0);
    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    EXPECT_TRUE(model->microphoneItems().empty());
    EXPECT_TRUE(list->buttons().empty());
    ASSERT_NE(list->emptyLine(), nullptr);
    EXPECT_FALSE(list->size().isEmpty());
    QTest::mouseClick(mic, Qt::LeftButton);
    EXPECT_FALSE(list->isVisible());
    ASSERT_EQ(std::system("pactl load-module module-sine-source source_name=sine >/dev/null"), 0);

    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    const std::size_t before = model->microphoneItems().size();
    ASSERT_GE(before, 1u) << "the server's sources are listed";
    EXPECT_EQ(list->buttons().size(), before);
    EXPECT_EQ(list->emptyLine(), nullptr);

    // A microphone plugged in while the list is open: closing it by its button reads nothing.
    ASSERT_EQ(std::system("pactl load-module module-sine-source source_name=extramic frequency=880 >/dev/null"), 0);
    const auto items = model->microphoneItems();
    QTest::mouseClick(mic, Qt::LeftButton);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(model->microphoneItems(), items);

    // Opening it again reads the devices anew.
    QTest::mouseClick(mic, Qt::LeftButton);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(model->microphoneItems().size(), before + 1);
    EXPECT_EQ(list->buttons().size(), before + 1);
    list->close();
}

}  // namespace
}  // namespace velorin::testing
