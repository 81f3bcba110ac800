// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A home controller without any window, on a fresh configuration folder.
//
// The fixture gives the controller a device registry on free ports (its
// phones reach it from 127.0.0.2 and up and read the settings sent to them
// on their links), sends analytics to a loopback collect server, records the
// window routes the controller opens and runs the main queue on the test's
// thread. Later controller tests derive from it.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/QDGoogleAnalytics.h"
#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "sources/lan/DeviceManager.h"
#include "sources/lan/DeviceManagerRegistry.h"
#include "sources/usb/KRCommandManager.h"
#include "sources/lan/UdpDiscover.h"
#include "tests/sources/usb/FakeAdb.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/HomeStartSteps.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/PhoneLink.h"
#include "tests/support/TempHome.h"
#include "tests/support/TempRuntimeDir.h"

namespace velorin::testing {

using namespace std::chrono_literals;

// A test phone's discovery socket on its own loopback address; every phone
// of a fixture listens on the same port, the registry's peer port.
inline std::unique_ptr<PhoneUdp> phoneOn(const std::string& address, uint16_t port) {
    return std::make_unique<PhoneUdp>(address, port);
}

// Every start brings up the USB services; their adb runs go to this
// stand-in, one for the process as the shared command runner is.
inline FakeAdb& processAdb() {
    static FakeAdb adb;
    return adb;
}

class HomeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        setenv("VELORIN_ADB", processAdb().path.c_str(), 1);
        KRCommandManager::shared().setAdbPath(processAdb().path);
        home = std::make_unique<test::TempHome>();
        // Local services (the plug-in frame server) listen in a folder of this test.
        runtime = std::make_unique<test::TempRuntimeDir>();
        collect = std::make_unique<test::LoopbackHttpServer>();
        QDGoogleAnalytics::instance().setCollectHost(collect->baseUrl());
        phone = std::make_unique<PhoneUdp>("127.0.0.2", 0);
        UdpDiscover::Options options;
        options.bindPort = 0;
        options.peerPort = phone->port();
        options.wireless.port = 0;
        discover = UdpDiscover::create(options);
        makeModel();
    }

    // A controller on the fixture's registry and folders; a test that makes a
    // second one (the same stored settings) drops the first before.
    void makeModel() {
        HomeViewModel::Services services;
        services.deviceManager = [this] {
            ++registriesMade;
            if (!manager) {
                manager = DeviceManager::create(discover);
                // Settings for phones travel through this registry, as they
                // do through the application's shared one.
                DeviceManagerRegistry::install(manager);
            }
            return manager;
        };
        services.startDefaultCamera = false;
        services.androidUsbPause = 20ms;
        services.cameraExtension.reset();  // no extension program unless a test gives one
        configure(services);
        model = HomeViewModel::create(std::move(services));
        model->setOpenURL([this](const std::string& url) { routes.push_back(url); });
    }

    void TearDown() override {
        if (model) HomeStartSteps::attachDelegates(*model, false);
        model.reset();
        dispatch::RunLoop::runFor(20ms);
        if (manager) DeviceRegistry::setShared(nullptr);
        manager.reset();
        discover.reset();
        runtime.reset();
    }

    // A derived fixture's changes to the services, before the controller is made.
    virtual void configure(HomeViewModel::Services&) {}

    // Runs the main queue until `done` holds or the time is up.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
        return dispatch::RunLoop::runUntil(done, timeout);
    }
    // Runs everything queued on the main queue now, and what that queues.
    void drain() {
        for (int round = 0; round < 16 && dispatch::drainMainQueue() > 0; ++round) {
        }
    }
    // Starts the controller and lets its queued first-show work run.
    void startModel() {
        model->start();
        drain();
    }
    // Sends `text` from `from` to the controller's discovery socket.
    void sendToComputer(PhoneUdp& from, const std::string& text) {
        from.send(text, "127.0.0.1", discover->localPort());
    }
    // Lists the phone at `address` in the registry, so that its data
    // channel is admitted.
    void announcePhone(PhoneUdp& from, const std::string& address, const std::string& name = "Phone") {
        sendToComputer(from, "quadrell-camera-m:" + name);
        ASSERT_TRUE(runUntil([&] { return manager && manager->contains(address); }));
    }
    std::unique_ptr<PhoneTcp> connectPhone(const std::string& address) {
        auto link = std::make_unique<PhoneTcp>(address, "127.0.0.1", discover->wirelessServer()->port());
        EXPECT_TRUE(link->connected());
        return link;
    }

    // The test phone's side of a camera stream on `link`: its platform, then
    // `frames` frames of colour bars of the given size in H.264.
    static void streamCamera(PhoneTcp& link, int width, int height, int frames) {
        ASSERT_TRUE(link.sendJson(200, R"({"platfrom": "ios"})"));
        H264StreamMaker::Options options;
        options.width = width;
        options.height = height;
        H264StreamMaker maker(options);
        const auto units = maker.makeStream(frames);
        ASSERT_GE(units.size(), 3u);
        ASSERT_TRUE(link.sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1])));
        for (std::size_t i = 2; i < units.size(); ++i) ASSERT_TRUE(link.sendMessage(202, units[i]));
    }

    std::unique_ptr<test::TempHome> home;
    std::unique_ptr<test::TempRuntimeDir> runtime;
    std::unique_ptr<test::LoopbackHttpServer> collect;
    std::unique_ptr<PhoneUdp> phone;
    std::shared_ptr<UdpDiscover> discover;
    std::shared_ptr<DeviceManager> manager;
    int registriesMade = 0;
    HomeViewModelRef model;
    std::vector<std::string> routes;
};

}  // namespace velorin::testing
