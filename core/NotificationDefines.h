// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names of the in-process notifications (platform/notify's default center).
// The texts are a contract with other components: keep them character for
// character, case included.
//
// Delivery: the home controller, the tool-panel base model and each running
// local-camera capturer observe with a queue (dispatch::Queue::main()): their
// handlers run later on the main thread. The iPhone USB service and the TCP
// data channel service observe with no queue: their handlers run
// synchronously on the posting thread. Posts carry the object noted here and
// no user information.

namespace velorin::NotificationDefines {

// A BackgroundItem, the chosen background.
inline constexpr const char* changeBackground = "com.quadrell.notification.changebackground";
// A BackgroundItem, the new background.
inline constexpr const char* addBackground = "com.quadrell.notification.addbackground";
// A SelectSource, the chosen source.
inline constexpr const char* selectSource = "com.quadrell.notification.selectsource";
// An AdjustMetadataWithDevice (camera setting and target device).
inline constexpr const char* commonAdjust = "com.quadrell.velorin.commonadjust";
// The boolean true as a number.
inline constexpr const char* openLibrary = "com.quadrell.velorin.openlibrary";
// No object.
inline constexpr const char* uninstallCamDriver = "com.quadrell.velorin.uninstallcamdriver";
// No object.
inline constexpr const char* uninstallCamExtension = "com.quadrell.velorin.uninstallcamextension";
// The BrandConfig after a change.
inline constexpr const char* brandConfig = "com.quadrell.velorin.brandconfig";
// The activated ScenesItem.
inline constexpr const char* changeScene = "com.quadrell.velorin.changescene";
// A number, 1 or 2.
inline constexpr const char* virtualDriver = "com.quadrell.velorin.virtualdriver";
// The device identifier text of the phone to admit.
inline constexpr const char* askConnection = "com.quadrell.velorin.askconnection";
// No object.
inline constexpr const char* cameraAllReset = "com.quadrell.velorin.cameraAllReset";
// The chosen AppScreenItem.
inline constexpr const char* addScreen = "com.quadrell.velorin.addScreen";
// The URL text to load.
inline constexpr const char* changeWebUrl = "com.quadrell.velorin.changeweburl";
// A text for the person: why "Velorin IO" does not reach other programs.
inline constexpr const char* cameraOutputNotice = "com.quadrell.velorin.cameraoutputnotice";

}  // namespace velorin::NotificationDefines

namespace velorin::AndroidUsbNotifications {

// Posted and observed by the Android USB connection itself.
inline constexpr const char* connected = "com.quadrell.android.usb.connected";
inline constexpr const char* disconnected = "com.quadrell.android.usb.disconnected";

}  // namespace velorin::AndroidUsbNotifications
