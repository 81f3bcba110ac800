// SPDX-License-Identifier: GPL-3.0-or-later
// The connection consent window in the running application, under Xvfb with
// openbox: a phone's connection request opens it, and its buttons, clicked
// by mouse, admit that phone or send nothing.
#include <gtest/gtest.h>

#include "tests/support/PhoneLink.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

TEST_F(AppEndToEnd, APhonesRequestOpensTheConsentWindowWhereAgreeAdmitsItAndRefuseNot) {
    std::unique_ptr<AppProcess> app;
    ASSERT_NE(startApp(app), 0u);
    waitForDiscovery(*app);
    const std::string consentTitle = exactly(title("RequireConnectView"));
    struct Answer {
        const char* ip;
        const char* name;
        QRgb button;  // the agree button's qd_brand or the refuse button's qd_black_2
        bool agreed;
    };
    for (const Answer& answer : {Answer{"127.0.0.3", "Ben's phone", qRgb(0x2A, 0x2C, 0x33), false},
                                 Answer{"127.0.0.2", "Anna's phone", qRgb(0x15, 0xAF, 0xEB), true}}) {
        SCOPED_TRACE(answer.ip);
        PhoneUdp phone(answer.ip, 0);
        phone.send(std::string(R"({"deviceName": ")") + answer.name + R"(", "IPv4": ")" + answer.ip + R"("})",
                   "127.0.0.1", kDiscoveryPort);
        const auto sheets = AppSession::waitForWindows(consentTitle, 1);
        ASSERT_EQ(sheets.size(), 1u) << app->log();
        AppSession::activate(sheets.front());
        QPoint button(-1, -1);
        const auto painted = std::chrono::steady_clock::now() + 5s;
        while ((button = centreOf(session.picture(sheets.front()), answer.button)).x() < 0 &&
               std::chrono::steady_clock::now() < painted)
            std::this_thread::sleep_for(50ms);
        ASSERT_GE(button.x(), 0) << "no button of that colour in the consent window";
        if (answer.agreed) {
            EXPECT_FALSE(session.screenshot(sheets.front(), "app_consent").empty());
        }
        clickAt(sheets.front(), button.x(), button.y());
        EXPECT_TRUE(AppSession::waitForWindows(consentTitle, 0).empty());
        const std::string sent = std::string("Devices: consent sent to ") + answer.ip;
        if (answer.agreed) {
            EXPECT_TRUE(app->waitForLog(sent)) << app->log();
        } else {
            std::this_thread::sleep_for(300ms);
            EXPECT_EQ(app->log().find(sent), std::string::npos);
        }
    }
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
