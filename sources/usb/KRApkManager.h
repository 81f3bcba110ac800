// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Installing, checking and removing the phone app over adb. Every answer is
// true only when adb reported that the step worked.

#include <string>

namespace velorin {

class KRCommandManager;

class KRApkManager {
public:
    // Whether the phone lists the app's package (after a 1 s pause).
    static bool checkIsInstallApk(const std::string& serial);
    // Installs the app from the resources; true when adb reported success and
    // the phone then lists the package.
    static bool installApplicationAPK(const std::string& serial);
    // Whether an `adb install` output reports success: "Success" and no error
    // marker. `marker` gets the error marker found, or the result's name.
    static bool installApkStatus(const std::string& output, std::string* marker = nullptr);
    static bool uninstallAPK(const std::string& serial);
    // Installs the app when it is missing or older than the one among the
    // resources; true when the phone ends up with a fitting app.
    static bool buildCheckAPKIsRight(const std::string& serial);
    // Whether the app runs; when it does not, any remains are stopped and the
    // answer is false.
    static bool buildCheckAPPRunningStatus(const std::string& serial);

    // The version text of `dumpsys package` and of `aapt dump badging` output.
    static std::string installedVersion(const std::string& dumpsysOutput);
    static std::string packageVersion(const std::string& badgingOutput);
    // Whether a `ps` listing shows the app's own process (not one of its
    // ":service" style sub-processes only).
    static bool listsRunningApp(const std::string& psOutput, const std::string& packageName);
};

}  // namespace velorin
