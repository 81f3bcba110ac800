// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NotificationDefines.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace velorin;

// Checks each notification constant against the exact text it must hold. All the pairs sit in one
// table and a single loop compares them, so another constant needs only another row. Case counts:
// cameraAllReset and addScreen keep their capitals in the text while names such as changeweburl
// are all lower case.
TEST(NotificationDefines, NamesAreExact) {
    const std::pair<const char*, const char*> table[] = {
        {NotificationDefines::changeBackground, "com.quadrell.notification.changebackground"},
        {NotificationDefines::addBackground, "com.quadrell.notification.addbackground"},
        {NotificationDefines::selectSource, "com.quadrell.notification.selectsource"},
        {NotificationDefines::commonAdjust, "com.quadrell.velorin.commonadjust"},
        {NotificationDefines::openLibrary, "com.quadrell.velorin.openlibrary"},
        {NotificationDefines::uninstallCamDriver, "com.quadrell.velorin.uninstallcamdriver"},
        {NotificationDefines::uninstallCamExtension, "com.quadrell.velorin.uninstallcamextension"},
        {NotificationDefines::brandConfig, "com.quadrell.velorin.brandconfig"},
        {NotificationDefines::changeScene, "com.quadrell.velorin.changescene"},
        {NotificationDefines::virtualDriver, "com.quadrell.velorin.virtualdriver"},
        {NotificationDefines::askConnection, "com.quadrell.velorin.askconnection"},
        {NotificationDefines::cameraAllReset, "com.quadrell.velorin.cameraAllReset"},
        {NotificationDefines::addScreen, "com.quadrell.velorin.addScreen"},
        {NotificationDefines::changeWebUrl, "com.quadrell.velorin.changeweburl"},
        {AndroidUsbNotifications::connected, "com.quadrell.android.usb.connected"},
        {AndroidUsbNotifications::disconnected, "com.quadrell.android.usb.disconnected"},
    };
    // Wrapping the member in std::string makes the comparison go by characters; two const char*
    // operands would be compared by address. EXPECT lets the loop go on after a mismatch, so one
    // run reports every differing name.
    for (const auto& [member, text] : table) EXPECT_EQ(std::string(member), text);
}
