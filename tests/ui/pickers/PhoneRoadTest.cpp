// SPDX-License-Identifier: GPL-3.0-or-later
// A person's road with the real controller and the real views: a phone on
// the network shows up in the open chooser, asks to connect and is admitted
// in the consent window, streams its camera, and is then picked as a scene's
// source, which asks it for its camera and closes the panel.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>

#include "sources/lan/UdpDiscover.h"
#include "tests/ui/pickers/PickerFixture.h"
#include "ui/pickers/ConnectView.h"
#include "ui/pickers/RequireConnectView.h"
#include "ui/pickers/SelectPhoneCamView.h"
#include "ui/widgets/QtImage.h"

namespace velorin::testing {
namespace {

using ui::ConnectView;
using ui::SelectPhoneCamView;

// The controller's camera picture, painted as it is published.
class CameraPicture : public QWidget {
public:
    explicit CameraPicture(const HomeViewModelRef& model) : model_(model) {
        resize(320, 240);
        connect(model.get(), &HomeViewModel::cameraFrameChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (auto model = model_.lock()) painter.drawImage(rect(), ui::qtImage(model->cameraFrame()));
    }

private:
    std::weak_ptr<HomeViewModel> model_;
};

class PhoneRoadTest : public PickerFixture {
protected:
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    // The panel as the home view shows it: while showAddCamera holds.
    void bindToController(ConnectView& panel) {
        QObject::connect(&model->scenesModel(), &ScenesModel::showAddCameraChanged, &panel,
                         [&panel, this] { panel.setVisible(model->showAddCamera()); });
    }
};

TEST_F(PhoneRoadTest, APhoneAppearsAsksIsAdmittedAndItsFramesReachThePreview) {
    auto other = phoneOn("127.0.0.3", phone->port());
    ConnectView panel;
    panel.resize(788, 458);
    showWindow(&panel);
    click(panel.phoneRow());
    auto* chooser = qobject_cast<SelectPhoneCamView*>(panel.chooser());
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(chooser->notFoundForm()->isVisible());

    sendToComputer(*phone, "quadrell-camera-m:Anna's phone");
    ASSERT_TRUE(waitUntil([&] { return chooser->phoneRows().size() == 1; }, 1500));
    EXPECT_TRUE(chooser->listForm()->isVisible());

    sendToComputer(*phone, R"({"deviceName": "Anna's phone", "IPv4": "127.0.0.2"})");
    ASSERT_TRUE(waitUntil([&] { return !openViews<ui::RequireConnectView>("requireconnectview").empty(); }));
    auto* sheet = openViews<ui::RequireConnectView>("requireconnectview").front();
    EXPECT_TRUE(sheet->description()->text().contains(QStringLiteral("Anna's phone")));
    click(sheet->agreeButton());
    auto consent = receiveWhileRunning(*phone, 2s);
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text, "cebpjnxq-hqunch-ctqyb-zcesrd::9");
    EXPECT_FALSE(receiveWhileRunning(*other, 200ms));

    // The admitted phone opens its link and streams.
    CameraPicture preview(model);
    showWindow(&preview);
    auto link = connectPhone("127.0.0.2");
    streamCamera(*link, 320, 240, 12);
    // The phone streams on, as a phone does: on a busy machine the first
    // burst can be dropped whole while the new link's scene is being made.
    H264StreamMaker::Options options;
    options.width = 320;
    options.height = 240;
    const auto units = H264StreamMaker(options).makeStream(12);
    auto resent = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitUntil([&] {
        if (model->cameraFrame()) return true;
        if (std::chrono::steady_clock::now() - resent > std::chrono::milliseconds(500)) {
            resent = std::chrono::steady_clock::now();
            link->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1]));
            for (std::size_t i = 2; i < units.size(); ++i) link->sendMessage(202, units[i]);
        }
        return false;
    }, 5000));
    EXPECT_EQ(model->cameraFrame()->width(), 320);
    // The picture shows the phone's colour bars: the second one is yellow.
    const auto bar = H264StreamMaker::kBars[1];
    ASSERT_TRUE(waitUntil([&] {
        const QColor seen = pixel(grabImage(&preview), {320 / 8 + 20, 40});
        return near(seen, QColor(bar.r, bar.g, bar.b), 24);
    }));
}

TEST_F(PhoneRoadTest, PickingAPhoneAsksItForItsCameraAndThePanelReopensOnItsRows) {
    SelectSourceCatcher catcher;
    model->addSceneTapped();
    drain();
    model->selectScene(model->scenes().front());
    ASSERT_TRUE(model->showAddCamera());
    ConnectView panel;
    panel.resize(788, 458);
    bindToController(panel);
    showWindow(&panel);
    click(panel.phoneRow());
    auto* chooser = qobject_cast<SelectPhoneCamView*>(panel.chooser());
    ASSERT_NE(chooser, nullptr);
    sendToComputer(*phone, "quadrell-camera-m:Anna's phone");
    ASSERT_TRUE(waitUntil([&] { return chooser->phoneRows().size() == 1; }, 1500));

    click(chooser->phoneRows().front());
    ASSERT_EQ(catcher.posted.size(), 1u);
    const auto& choice = *catcher.posted[0];
    EXPECT_EQ(choice.sourceType, WebcamType::phone);
    EXPECT_EQ(choice.sourceId, "127.0.0.2");
    ASSERT_TRUE(choice.device);
    EXPECT_EQ(choice.device->ip, "127.0.0.2");
    EXPECT_EQ(choice.device->deviceId, "127.0.0.2");
    EXPECT_TRUE(choice.device->allow);
    EXPECT_EQ(choice.device->connectWay, ConnectWay::wifi);

    auto request = receiveWhileRunning(*phone, 2s);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->text, "quadrell-camera-request-webcam::" + UdpDiscover::getMacName());
    ASSERT_TRUE(waitUntil([&] { return !panel.isVisible(); }));
    EXPECT_FALSE(model->showAddCamera());
    EXPECT_FALSE(panel.showPhoneCameras());
    EXPECT_EQ(model->scenes().front()->channel().deviceIdentifer, "127.0.0.2");

    // Shown again: the rows.
    model->selectScene(model->scenes().front());
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.rows()->isVisible());
    EXPECT_EQ(panel.chooser(), nullptr);
}

}  // namespace
}  // namespace velorin::testing
