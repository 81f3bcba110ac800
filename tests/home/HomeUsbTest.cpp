// SPDX-License-Identifier: GPL-3.0-or-later
// Phones over USB through the home controller: the services start on the
// first show only, each Android connection notice gives one adb sequence
// (the fixture's stand-in adb records it), and a closed home view takes no
// notice.
#include <gtest/gtest.h>

#include "core/NotificationDefines.h"
#include "home/HomeFixture.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/lan/LinkAdmission.h"
#include "sources/usb/iOSUsbService.h"

namespace velorin::testing {
namespace {

using Args = std::vector<std::string>;

class HomeUsbTest : public HomeFixture {
protected:
    // The adb runs addressed to `serial` (the stand-in serves the whole process).
    std::vector<Args> runsFor(const std::string& serial) const {
        std::vector<Args> runs;
        for (const auto& call : processAdb().calls())
            if (call.size() > 1 && call[0] == "-s" && call[1] == serial) runs.push_back(call);
        return runs;
    }
    void plug(const std::string& serial) {
        notify::NotificationCenter::defaultCenter().post(AndroidUsbNotifications::connected, serial);
        drain();  // the controller's observer runs on the main queue
        model->androidPortReversal()->waitUntilIdle();
    }
};

TEST_F(HomeUsbTest, ASecondShowStartsNothingTwiceAndEachPlugGetsOneSequence) {
    startModel();
    const auto reversal = model->androidPortReversal();
    ASSERT_TRUE(reversal);
    EXPECT_TRUE(iOSUsbService::shared()->isStarted());
    model->stop();
    startModel();
    EXPECT_EQ(model->androidPortReversal(), reversal);

    plug("HOMEUSB01");
    const auto runs = runsFor("HOMEUSB01");
    ASSERT_EQ(runs.size(), 4u);  // one observer and one reversal, however often shown
    EXPECT_EQ(runs[2], (Args{"-s", "HOMEUSB01", "reverse", "tcp:51001", "tcp:26684"}));
    EXPECT_EQ(runs[3].back(), "camera:127.0.0.1:51001");
    EXPECT_EQ(reversal->androidRemotePort(), 51001);
    // The registry's data channel now admits the phone's loopback link.
    std::string why;
    EXPECT_TRUE(discover->admission()->admits("127.0.0.1", why)) << why;
}

TEST_F(HomeUsbTest, AClosedHomeViewTakesNoAndroidNotice) {
    startModel();
    model->stop();
    plug("HOMEUSB02");
    EXPECT_TRUE(runsFor("HOMEUSB02").empty());
    EXPECT_EQ(model->androidPortReversal()->androidRemotePort(), AndroidPortReversal::kFirstRemotePort);

    // Shown again, the notice is taken.
    startModel();
    plug("HOMEUSB02");
    EXPECT_EQ(runsFor("HOMEUSB02").size(), 4u);
}

}  // namespace
}  // namespace velorin::testing
