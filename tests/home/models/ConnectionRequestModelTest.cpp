// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ConnectionRequestModel.h"

#include <gtest/gtest.h>

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {
namespace {

// Only the name and address vary between requests; the tests tell phones apart by the address,
// which is also what the hooks record.
DeviceRef phone(const std::string& name, const std::string& ip) {
    return std::make_shared<Device>(name, ip, std::nullopt, 0.0, ConnectWay::wifi, true);
}

// The controller's side: the registry's answers and the window route,
// recorded by the phone's address.
class ConnectionRequestModelTest : public ::testing::Test {
protected:
    // Each hook only records its call, so a test sees exactly what the model asked for and in
    // which order. The model is built before the signal is connected, so `changes` counts only
    // what happens after construction.
    void SetUp() override {
        ConnectionRequestModel::Hooks hooks;
        hooks.sendConsent = [this](const DeviceRef& d) { consented.push_back(d->ip); };
        hooks.declineRequest = [this](const DeviceRef& d) { declined.push_back(d->ip); };
        hooks.openConsentWindow = [this] { ++windows; };
        model = std::make_unique<ConnectionRequestModel>(std::move(hooks));
        QObject::connect(model.get(), &ConnectionRequestModel::pendingRequestChanged, [this] { ++changes; });
    }
    // Work run in one round may queue more, so rounds repeat until one runs nothing; the limit of
    // 16 keeps work that requeues itself from hanging the test.
    static void drain() {
        for (int round = 0; round < 16 && dispatch::drainMainQueue() > 0; ++round) {
        }
    }
    // Draining after the post lets callers check the result on the next line, even when the
    // handling goes through the main queue.
    static void post(const std::any& object) {
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::askConnection, object);
        drain();
    }

    std::unique_ptr<ConnectionRequestModel> model;
    std::vector<std::string> consented, declined;
    int windows = 0, changes = 0;
};

TEST_F(ConnectionRequestModelTest, OnlyThePendingRequestsAddressIsConsentedAndOnlyOnce) {
    model->askToConnect(phone("Anna's phone", "127.0.0.2"));
    EXPECT_EQ(windows, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ConnectionRequestModel::consentOwner(), model.get());
    EXPECT_EQ(ConnectionRequestModel::pendingConnectName(), "Anna's phone");
    EXPECT_EQ(ConnectionRequestModel::pendingConnectIp(), "127.0.0.2");

    log::Capture capture;
    // An address that differs from the pending one is logged and dropped, and the request stays
    // pending: the matching call below still succeeds.
    model->allowConnection("127.0.0.3");
    EXPECT_TRUE(consented.empty());
    EXPECT_EQ(capture.countContaining("matches no pending connection request"), 1u);
    model->allowConnection("127.0.0.2");
    EXPECT_EQ(consented, std::vector<std::string>{"127.0.0.2"});
    EXPECT_FALSE(model->pendingRequest());
    EXPECT_EQ(changes, 2);
    // With nothing pending the address reads "default" rather than an empty text.
    EXPECT_EQ(ConnectionRequestModel::pendingConnectIp(), "default");
    // The first consent cleared the request, so the same address now matches nothing and no second
    // consent goes out.
    model->allowConnection("127.0.0.2");
    EXPECT_EQ(consented.size(), 1u);
    EXPECT_TRUE(declined.empty());
}

// A second phone's request replaces the first, which frees the registry; a
// refusal sends nothing and frees it too; the same phone asking again is
// still one request.
TEST_F(ConnectionRequestModelTest, ReplacedAndRefusedRequestsFreeTheRegistryAndSendNothing) {
    model->askToConnect(phone("Anna's phone", "127.0.0.2"));
    model->askToConnect(phone("Anna's phone", "127.0.0.2"));
    EXPECT_TRUE(declined.empty());
    model->askToConnect(phone("Ben's phone", "127.0.0.3"));
    EXPECT_EQ(declined, std::vector<std::string>{"127.0.0.2"});
    // Three asks give three windows and three change signals: the repeated ask from the same phone
    // counts in both, though it declines nothing.
    EXPECT_EQ(windows, 3);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(ConnectionRequestModel::pendingConnectName(), "Ben's phone");

    model->declineConnection("127.0.0.2");  // not the pending one
    EXPECT_EQ(model->pendingRequest()->ip, "127.0.0.3");
    EXPECT_EQ(changes, 3);
    model->declineConnection("127.0.0.3");
    EXPECT_FALSE(model->pendingRequest());
    EXPECT_EQ(declined, (std::vector<std::string>{"127.0.0.2", "127.0.0.3"}));
    EXPECT_EQ(changes, 4);
    // Answered: a late agree for it does nothing.
    model->allowConnection("127.0.0.3");
    EXPECT_TRUE(consented.empty());
}

TEST_F(ConnectionRequestModelTest, RequestsWithoutAnAddressAreIgnored) {
    // Covers both a null device and a device whose address is empty; neither may open a window or
    // signal a change.
    for (const auto& device : {DeviceRef{}, phone("Nobody", "")}) {
        model->askToConnect(device);
        EXPECT_FALSE(model->pendingRequest());
    }
    EXPECT_EQ(windows, 0);
    EXPECT_EQ(changes, 0);
}

// The consent window's notice counts only with an address text, reaches the
// model once however often it observes, and nothing once the model is gone.
TEST_F(ConnectionRequestModelTest, TheAgreeNoticeConsentsWithAnAddressTextOnly) {
    model->observeConsent();
    model->observeConsent();
    model->askToConnect(phone("Anna's phone", "127.0.0.2"));
    log::Capture capture;
    // An empty object and an int each log one line, which gives the count of 2, and leave the
    // request pending for the valid post that follows.
    post({});
    post(127);
    EXPECT_EQ(capture.countContaining("connection consent without an address"), 2u);
    EXPECT_TRUE(consented.empty());
    // The explicit std::string matters: a bare literal would put a const char* into the std::any,
    // which is a different type.
    post(std::string("127.0.0.2"));
    EXPECT_EQ(consented, std::vector<std::string>{"127.0.0.2"});

    // A fresh request is left pending before the model goes, so the last post carries an address
    // that would have matched; the count staying at 1 then shows that nobody listens any more.
    model->askToConnect(phone("Ben's phone", "127.0.0.3"));
    model.reset();
    EXPECT_EQ(ConnectionRequestModel::consentOwner(), nullptr);
    EXPECT_EQ(ConnectionRequestModel::pendingConnectName(), "");
    post(std::string("127.0.0.3"));
    EXPECT_EQ(consented.size(), 1u);
}

}  // namespace
}  // namespace velorin
