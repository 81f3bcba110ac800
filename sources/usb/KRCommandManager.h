// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The adb, lsof and aapt command lines of the Android link, each built as an
// argument vector and run through ZQXTask. adb is the program named by the
// adb setting (setAdbPath, first taken from VELORIN_ADB), else the adb found
// in an absolute PATH entry; lsof and aapt come from PATH the same way. A tool
// that cannot be found is not run and its command answers "".
//
// An empty serial leaves "-s" out. Text from the caller that follows "shell"
// is parsed again by the phone's shell, so each such argument goes out
// single-quoted.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace velorin {

class KRCommandManager {
public:
    static constexpr const char* kPackageName = "com.quadrell.velorin";
    static constexpr std::chrono::milliseconds kWatchTime{5000};

    static KRCommandManager& shared();
    KRCommandManager();

    // The adb program: an absolute path, or "" to look in PATH.
    void setAdbPath(std::string path);
    // The program that runs for adb commands now ("" when none is found).
    std::string adbProgram() const;
    // Every run's time-out (the child is killed after it).
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

    // Quotes `text` for a POSIX shell: in single quotes, ' written as '\''.
    static std::string shellQuote(const std::string& text);

    // Runs adb with the arguments: the whole result (not started when adb is
    // not found).
    process::Result runAdb(const std::vector<std::string>& arguments) const;
    // "-s" S "reverse" "tcp:<remote>" "tcp:<local>": the remote port first.
    static std::vector<std::string> reverseTcpArguments(const std::string& serial, int local, int remote);

    // Runners: the tool's standard output, "" when it is not found.
    std::string buildAdbCommand(const std::vector<std::string>& arguments) const;
    std::string buildLsofCommand(const std::vector<std::string>& arguments) const;
    std::string buildAAPTCommand(const std::vector<std::string>& arguments) const;
    // Runs adb until both service markers were printed, or for 5 seconds at
    // most; the whole output.
    std::string buildGrepCommand(const std::vector<std::string>& arguments);

    // The commands the Android link runs.
    std::string buildKillServer();
    std::string buildStartServer();
    std::string buildForceStopIntentWithSerialNo(const std::string& serial);
    std::string buildReverseRemoveTcp(const std::string& serial, int remote);
    std::string buildReverseTCP(const std::string& serial, int local, int remote);
    std::string buildStartIntentByCamera(const std::string& serial, int port);

    // Device information.
    std::string buildDeviceBrand();
    std::string buildDeviceModelWithSerialNo(const std::string& serial);
    std::string buildDeviceBasebandWithSerialNo(const std::string& serial);
    std::string buildDeviceKernelVersonWithSerialNo(const std::string& serial);
    std::string buildDeviceInternalVersionWithSerialNo(const std::string& serial);
    std::string buildDeviceHardwareVersionWithSerialNo(const std::string& serial);
    std::string buildDeviceVersionWithSerialNo(const std::string& serial);
    std::string buildDeviceScreenResolutionWithSerialNo(const std::string& serial);
    std::string buildDevicePda(const std::string& serial);
    std::string buildDeviceSim(const std::string& serial);

    // Device control.
    std::string buildRebootDevice();
    std::string buildRebootDeviceForRecovery();
    std::string buildRebootDeviceForDownload();
    std::string buildConnectDevice();
    std::string buildWaitForDevice();
    std::string buildCheckScreenOnState(const std::string& serial);
    std::string buildBackHomeScreen(const std::string& serial);
    std::string buildWakeUpScreen(const std::string& serial);

    // Files and ports.
    std::string buildPullFromDevice(const std::string& serial, const std::string& source, const std::string& destination);
    std::string buildPushToDevice(const std::string& serial, const std::string& source, const std::string& destination);
    std::string buildPushToDeviceWithRootSource(const std::string& serial, const std::string& source,
                                                const std::string& rootPath);
    std::string buildForwardTCP(const std::string& serial, int local, int remote);
    std::string buildForwardRemoveTcp(const std::string& serial, int local);
    // A leading "/storage/emulated/0" becomes "/sdcard".
    void buildRmFile(const std::string& path);
    // The sixth field of lsof's second line for the adb server port, or "".
    std::string buildCheckPortOccupy();
    // The second field of lsof's second line for port 6941, or "".
    std::string buildUDPSocket();

    // The phone app.
    std::string buildStartIntent(const std::string& serial);
    std::string buildStartIntentByScreen(const std::string& serial, int port);
    std::string buildStartIntentByAudio(const std::string& serial, int port);
    std::string buildPmClearIntentWithSerialNo(const std::string& serial);
    std::string buildPmClearIntentWithPackage(const std::string& package);
    std::string buildKillIntentWithSerialNo(const std::string& serial);
    std::string buildKillAllIntentWithSerialNo(const std::string& serial);
    std::string buildKillAllIntentWithPackage(const std::string& package);
    std::string buildGetAPKVersion(const std::string& serial);
    std::string buildInstallAPKWithSerialNo(const std::string& serial);
    std::string buildUnInstallAPKWithSerialNo(const std::string& serial);
    std::string buildIsInstallerAPKWithSerialNo(const std::string& serial);
    std::string buildCheckApkIsRunning(const std::string& serial);
    std::string buildLocalAPKVersion();
    std::string buildClearServiceLogcat(const std::string& serial);
    std::string buildCheckServiceIsRunning(const std::string& serial);

    // The path of the phone app's package among the resources.
    static std::string apkPath();

    std::string packageName = kPackageName;
    bool isSelectSD = false;
    bool isRetain = false;
    bool isStartHttpAndWebSocket = false;

private:
    std::string run(const std::string& program, const std::vector<std::string>& arguments) const;
    static std::vector<std::string> withSerial(const std::string& serial, std::vector<std::string> arguments);
    static std::vector<std::string> requiredSerial(const std::string& serial, std::vector<std::string> arguments);

    mutable std::mutex mutex_;
    std::string adbPath_;
    std::atomic<std::chrono::milliseconds> timeout_;
};

}  // namespace velorin
