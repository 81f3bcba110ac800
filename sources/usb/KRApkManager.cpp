// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/KRApkManager.h"

#include <array>
#include <sstream>
#include <thread>

#include "core/StringCategory.h"
#include "platform/bundle/Bundle.h"
#include "sources/usb/KRCommandManager.h"

namespace velorin {

namespace {

// Decides from the text output of adb and aapt whether the phone app is installed, current and
// running. KRCommandManager runs the commands, and the parsers here search their output for
// markers, versions and package names. buildCheckAPKIsRight ties these together: it looks for the
// package, compares versions, and installs or replaces the app where needed. Nothing is kept
// between calls, and the calls block while the commands run.
constexpr std::array kInstallErrors{
    "INSTALL_CANCELED_BY_USER",
    "INSTALL_FAILED_USER_RESTRICTED",
    "INSTALL_FAILED_INVALID_APK",
    "INSTALL_FAILED_INVALID_URI",
    "INSTALL_FAILED_INSUFFICIENT_STORAGE",
    "INSTALL_FAILED_DUPLICATE_PACKAGE",
    "INSTALL_FAILED_NO_SHARED_USER",
    "INSTALL_FAILED_UPDATE_INCOMPATIBLE",
    "INSTALL_FAILED_SHARED_USER_INCOMPATIBLE",
    "INSTALL_FAILED_MISSING_SHARED_LIBRARY",
    "INSTALL_FAILED_REPLACE_COULDNT_DELETE",
    "INSTALL_FAILED_DEXOPT",
    "INSTALL_FAILED_OLDER_SDK",
    "INSTALL_FAILED_CONFLICTING_PROVIDER",
    "INSTALL_FAILED_NEWER_SDK",
    "INSTALL_FAILED_TEST_ONLY",
    "INSTALL_FAILED_CPU_ABI_INCOMPATIBLE",
    "CPU_ABIINSTALL_FAILED_MISSING_FEATURE",
    "INSTALL_FAILED_CONTAINER_ERROR",
    "INSTALL_FAILED_INVALID_INSTALL_LOCATION",
    "INSTALL_FAILED_MEDIA_UNAVAILABLE",
    "INSTALL_FAILED_INTERNAL_ERROR",
    "INSTALL_PARSE_FAILED_BAD_MANIFEST",
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Searches from the start after each erase, so matches formed by joining the remaining text go
// too. The part must not be empty, because an empty search text is found every time and the loop
// would not end.
std::string without(std::string text, const std::string& part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part)) text.erase(at, part.size());
    return text;
}

}  // namespace

bool KRApkManager::checkIsInstallApk(const std::string& serial) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto& commands = KRCommandManager::shared();
    return contains(commands.buildIsInstallerAPKWithSerialNo(serial), commands.packageName);
}

bool KRApkManager::installApkStatus(const std::string& output, std::string* marker) {
    // adb prints "Performing Streamed Install" before the result line, and
    // "connect failed: device ..." when the phone went away: neither is success.
    std::string found;
    // The order of the table decides, not the position in the output: the first entry found
    // anywhere wins.
    for (const char* error : kInstallErrors)
        if (contains(output, error)) {
            found = error;
            break;
        }
    // The general signs of failure count only when no specific code matched. "Failure
    // [INSTALL_FAILED_OLDER_SDK]" therefore keeps its own marker.
    if (found.empty() && (contains(output, "connect failed") || contains(output, "Failure") || contains(output, "error:")))
        found = "UNINSTALL_APK_ERROR";
    bool success = found.empty() && contains(output, "Success");
    // Output with neither an error nor "Success", such as the empty text of a command that did not
    // run, ends as "DEFAULT" and false.
    if (found.empty()) found = success ? "ALLOW_INSTALL_APK" : "DEFAULT";
    if (marker) *marker = bundle::localizedString(found);
    return success;
}

bool KRApkManager::installApplicationAPK(const std::string& serial) {
    std::string output = KRCommandManager::shared().buildInstallAPKWithSerialNo(serial);
    // A failed install skips the package check and its one second pause.
    return installApkStatus(output) && checkIsInstallApk(serial);
}

bool KRApkManager::uninstallAPK(const std::string& serial) {
    return contains(KRCommandManager::shared().buildUnInstallAPKWithSerialNo(serial), "Success");
}

// Takes the first line that mentions versionName and strips the label, spaces and carriage
// returns: "    versionName=1.4.2" gives "1.4.2".
std::string KRApkManager::installedVersion(const std::string& dumpsysOutput) {
    std::istringstream in(dumpsysOutput);
    for (std::string line; std::getline(in, line);)
        if (contains(line, "versionName")) return without(without(without(line, "versionName="), " "), "\r");
    return "";
}

std::string KRApkManager::packageVersion(const std::string& badgingOutput) {
    std::istringstream in(badgingOutput);
    std::string first;
    // Only the first line is read. Splitting it at white space isolates a piece like
    // versionName='1.4.2', which becomes 1.4.2.
    std::getline(in, first);
    std::istringstream pieces(first);
    for (std::string piece; pieces >> piece;)
        if (contains(piece, "versionName")) return without(without(piece, "versionName='"), "'");
    return "";
}

bool KRApkManager::buildCheckAPKIsRight(const std::string& serial) {
    auto& commands = KRCommandManager::shared();
    if (!checkIsInstallApk(serial)) return installApplicationAPK(serial);
    std::string installed = installedVersion(commands.buildGetAPKVersion(serial));
    std::string bundled = packageVersion(commands.buildLocalAPKVersion());
    // Without a readable bundled version, for example when aapt is not found, the installed app is
    // kept and the answer is true.
    if (!bundled.empty() && StringCategory::isVersionMajor(bundled, installed)) {
        // The result of the removal is not looked at; the install that follows decides the answer.
        uninstallAPK(serial);
        return installApplicationAPK(serial);
    }
    return true;
}

bool KRApkManager::listsRunningApp(const std::string& psOutput, const std::string& packageName) {
    std::istringstream in(psOutput);
    for (std::string line; std::getline(in, line);)
        if (contains(line, packageName) && !contains(line, packageName + ".")) return true;
    return false;
}

bool KRApkManager::buildCheckAPPRunningStatus(const std::string& serial) {
    auto& commands = KRCommandManager::shared();
    if (listsRunningApp(commands.buildCheckApkIsRunning(serial), commands.packageName)) return true;
    commands.buildForceStopIntentWithSerialNo(serial);
    return false;
}

}  // namespace velorin
