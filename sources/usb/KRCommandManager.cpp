// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/KRCommandManager.h"

#include <cstdlib>
#include <sstream>

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "sources/usb/ZQXTask.h"

namespace velorin {

namespace {

// Builds argument vectors for adb, lsof and aapt, runs them and hands back their output as text.
// Most adb methods add the device selector through withSerial or requiredSerial and then pass
// through buildAdbCommand to runAdb, which finds the program and applies the shared time-out.
// buildGrepCommand takes its own path, because it must watch the output while adb is still
// running. The adb path is guarded by a mutex and the time-out is atomic, whereas the public
// option members have no lock, so callers must not change them while another thread runs commands.
std::string tcp(int port) { return "tcp:" + std::to_string(port); }

// A final newline adds no empty entry: "a\nb\n" gives two lines. Carriage returns stay in the
// text.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The space-separated pieces of a line, empty pieces left out.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string piece; in >> piece;) out.push_back(piece);
    return out;
}

// Skips the first line, which in lsof output holds the column titles. The index counts from zero,
// and too few lines or fields give "".
std::string fieldOfSecondLine(const std::string& output, std::size_t index) {
    auto all = lines(output);
    if (all.size() < 2) return "";
    auto pieces = fields(all[1]);
    return index < pieces.size() ? pieces[index] : "";
}

}  // namespace

KRCommandManager& KRCommandManager::shared() {
    // Never deleted, so references to it stay valid while other static objects are destroyed at
    // exit.
    static KRCommandManager* instance = new KRCommandManager();
    return *instance;
}

KRCommandManager::KRCommandManager() : timeout_(ZQXTask::kDefaultTimeout) {
    // When the variable is not set, adbPath_ stays empty and adbProgram searches PATH.
    if (const char* adb = std::getenv("VELORIN_ADB")) adbPath_ = adb;
}

void KRCommandManager::setAdbPath(std::string path) {
    // adbProgram reads the path anew for each command, so a change applies from the next command
    // on and leaves a running one alone.
    std::lock_guard lock(mutex_);
    adbPath_ = std::move(path);
}

std::string KRCommandManager::adbProgram() const {
    std::string configured;
    {
        // Copies the setting under the lock, so that logging and the PATH search run without
        // holding it.
        std::lock_guard lock(mutex_);
        configured = adbPath_;
    }
    if (!configured.empty()) {
        // A relative path is logged and then treated as if nothing were set, so the search in PATH
        // still follows.
        if (configured[0] == '/') return configured;
        log::error("The adb setting is not an absolute path; ignored: " + configured);
    }
    return process::findInPath("adb");
}

std::string KRCommandManager::shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
        // added and a new one is opened: it's becomes 'it'\''s'. Empty text becomes '', which
        // still counts as one argument.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

std::string KRCommandManager::run(const std::string& program, const std::vector<std::string>& arguments) const {
    // An empty program is how a failed PATH search arrives here, so a missing tool gives the same
    // "" as a tool that printed nothing.
    if (program.empty()) return "";
    ZQXTask task(program, arguments);
    task.setTimeout(timeout_.load());
    return task.launch();
}

process::Result KRCommandManager::runAdb(const std::vector<std::string>& arguments) const {
    std::string adb = adbProgram();
    if (adb.empty()) {
        log::error("adb is not installed; command not run");
        // A default result stands for a command that was never started; buildAdbCommand passes on
        // its output text.
        return {};
    }
    ZQXTask task(adb, arguments);
    task.setTimeout(timeout_.load());
    // The returned text is dropped here because result is read afterwards for the whole outcome.
    // The launch has to come first.
    task.launch();
    return task.result();
}

std::string KRCommandManager::buildAdbCommand(const std::vector<std::string>& arguments) const {
    return runAdb(arguments).out;
}

std::vector<std::string> KRCommandManager::reverseTcpArguments(const std::string& serial, int local, int remote) {
    // adb reverse names the phone's port first. With local 7000 and remote 8000 the arguments are
    // "reverse tcp:8000 tcp:7000", the opposite order to buildForwardTCP.
    return withSerial(serial, {"reverse", tcp(remote), tcp(local)});
}

std::string KRCommandManager::buildLsofCommand(const std::vector<std::string>& arguments) const {
    return run(process::findInPath("lsof"), arguments);
}

std::string KRCommandManager::buildAAPTCommand(const std::vector<std::string>& arguments) const {
    return run(process::findInPath("aapt"), arguments);
}

std::string KRCommandManager::buildGrepCommand(const std::vector<std::string>& arguments) {
    std::string adb = adbProgram();
    if (adb.empty()) return "";
    std::vector<std::string> argv{adb};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Cleared before each watch, so that a marker seen in an earlier run does not count for this
    // one.
    isStartHttpAndWebSocket = false;
    bool http = false, webSocket = false;
    std::string seen;
    process::Options options;
    // Uses the fixed watch time instead of timeout_, so setTimeout has no effect on this run.
    options.timeout = kWatchTime;
    // Captures the locals by reference, which works because process::run gives back the finished
    // output before they go out of scope.
    options.onOutput = [&](std::string_view chunk) {
        // Markers may be cut between chunks: look at what came so far.
        seen.append(chunk);
        http = http || seen.find("Velorin_http_Listenning") != std::string::npos;
        webSocket = webSocket || seen.find("Velorin_webSocket_Listenning") != std::string::npos;
        // One marker is enough to set the flag, but only both together end the watch early. After
        // a time-out the flag can therefore be true with just one service seen.
        isStartHttpAndWebSocket = http || webSocket;
        return !(http && webSocket);
    };
    return process::run(argv, options).out;
}

// Puts the selector before the subcommand, where adb reads "-s" as the device choice. {"shell",
// "ps"} with serial AB12 becomes {"-s", "AB12", "shell", "ps"}. After a subcommand the same letter
// would be that subcommand's own option.
std::vector<std::string> KRCommandManager::withSerial(const std::string& serial, std::vector<std::string> arguments) {
    if (serial.empty()) return arguments;
    arguments.insert(arguments.begin(), {"-s", serial});
    return arguments;
}

// Unlike withSerial, this adds "-s" even when the serial is empty, so adb is not left to choose a
// device by itself. Callers need to pass a real serial.
std::vector<std::string> KRCommandManager::requiredSerial(const std::string& serial,
                                                          std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"-s", serial});
    return arguments;
}

// Gives "" when the resource is missing; the install and version commands test for that before
// running a tool.
std::string KRCommandManager::apkPath() { return bundle::pathForResource("velorin", "apk").value_or(""); }

std::string KRCommandManager::buildKillServer() { return buildAdbCommand({"kill-server"}); }
std::string KRCommandManager::buildStartServer() { return buildAdbCommand({"start-server"}); }

std::string KRCommandManager::buildForceStopIntentWithSerialNo(const std::string& serial) {
    // packageName goes to the phone's shell without quotes, here and in the other app commands, so
    // it must stay a plain package name.
    return buildAdbCommand(withSerial(serial, {"shell", "am", "force-stop", packageName}));
}
std::string KRCommandManager::buildReverseRemoveTcp(const std::string& serial, int remote) {
    return buildAdbCommand(withSerial(serial, {"reverse", "--remove", tcp(remote)}));
}
std::string KRCommandManager::buildReverseTCP(const std::string& serial, int local, int remote) {
    return buildAdbCommand(reverseTcpArguments(serial, local, remote));
}
std::string KRCommandManager::buildStartIntentByCamera(const std::string& serial, int port) {
    // The data address is the phone's own loopback, so the port must be one that can be reached
    // there, such as the remote port given to buildReverseTCP.
    return buildAdbCommand(withSerial(
        serial, {"shell", "am", "start", "-n", packageName + "/.MainActivity", "-d", "camera:127.0.0.1:" + std::to_string(port)}));
}

std::string KRCommandManager::buildDeviceBrand() {
    // Passes no serial, so adb picks the device itself and refuses when several are connected. The
    // reboot commands work the same way.
    return buildAdbCommand({"shell", "getprop", "ro.product.manufacturer"});
}
std::string KRCommandManager::buildDeviceModelWithSerialNo(const std::string& serial) {
    return buildAdbCommand(requiredSerial(serial, {"shell", "getprop", "ro.product.model"}));
}
std::string KRCommandManager::buildDeviceBasebandWithSerialNo(const std::string& serial) {
    return buildAdbCommand(requiredSerial(serial, {"shell", "getprop", "gsm.version.baseband"}));
}
std::string KRCommandManager::buildDeviceKernelVersonWithSerialNo(const std::string& serial) {
    return buildAdbCommand(requiredSerial(serial, {"shell", "cat", "/proc/version"}));
}
std::string KRCommandManager::buildDeviceInternalVersionWithSerialNo(const std::string& serial) {
    return buildAdbCommand(requiredSerial(serial, {"shell", "getprop", "ro.build.display.id"}));
}
std::string KRCommandManager::buildDeviceHardwareVersionWithSerialNo(const std::string& serial) {
    return buildAdbCommand(requiredSerial(serial, {"shell", "getprop", "ril.hw_ver"}));
}
std::string KRCommandManager::buildDeviceVersionWithSerialNo(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "getprop", "ro.build.version.release"}));
}
std::string KRCommandManager::buildDeviceScreenResolutionWithSerialNo(const std::string& serial) {
    std::string output = buildAdbCommand(requiredSerial(serial, {"shell", "wm", "size"}));
    // Takes what follows the last ": ", so an override printed after the physical size wins.
    // "Physical size: 1080x2400" followed by "Override size: 720x1600" gives 720x1600. A final
    // newline is kept, and output without the separator comes back whole.
    auto at = output.rfind(": ");
    return at == std::string::npos ? output : output.substr(at + 2);
}
std::string KRCommandManager::buildDevicePda(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "getprop", "ro.build.PDA"}));
}
std::string KRCommandManager::buildDeviceSim(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "getprop", "gsm.sim.state"}));
}

std::string KRCommandManager::buildRebootDevice() { return buildAdbCommand({"reboot"}); }
std::string KRCommandManager::buildRebootDeviceForRecovery() { return buildAdbCommand({"reboot", "recovery"}); }
std::string KRCommandManager::buildRebootDeviceForDownload() { return buildAdbCommand({"reboot", "bootloader"}); }
std::string KRCommandManager::buildConnectDevice() { return buildAdbCommand({"devices"}); }
// adb does not return from this until a device is present, so the caller blocks until then or
// until the task's time-out.
std::string KRCommandManager::buildWaitForDevice() { return buildAdbCommand({"wait-for-device"}); }
std::string KRCommandManager::buildCheckScreenOnState(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "dumpsys", "power"}));
}
std::string KRCommandManager::buildBackHomeScreen(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "input", "keyevent", "3"}));
}
std::string KRCommandManager::buildWakeUpScreen(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "input", "keyevent", "26"}));
}

std::string KRCommandManager::buildPullFromDevice(const std::string& serial, const std::string& source,
                                                  const std::string& destination) {
    return buildAdbCommand(withSerial(serial, {"pull", source, destination}));
}
std::string KRCommandManager::buildPushToDevice(const std::string& serial, const std::string& source,
                                                const std::string& destination) {
    return buildAdbCommand(withSerial(serial, {"push", source, destination}));
}
std::string KRCommandManager::buildPushToDeviceWithRootSource(const std::string& serial, const std::string& source,
                                                              const std::string& rootPath) {
    // The serial is also part of the target folder, which keeps the files of different phones
    // apart. Source /tmp/a, root /sdcard/x and serial AB12 push /tmp/a/ to /sdcard/x/.AB12/.
    return buildAdbCommand(requiredSerial(serial, {"push", source + "/", rootPath + "/." + serial + "/"}));
}
std::string KRCommandManager::buildForwardTCP(const std::string& serial, int local, int remote) {
    // The computer's port comes first here, the phone's second.
    return buildAdbCommand(withSerial(serial, {"forward", tcp(local), tcp(remote)}));
}
std::string KRCommandManager::buildForwardRemoveTcp(const std::string& serial, int local) {
    return buildAdbCommand(withSerial(serial, {"forward", "--remove", tcp(local)}));
}
void KRCommandManager::buildRmFile(const std::string& path) {
    static const std::string internal = "/storage/emulated/0";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // /storage/emulated/0/DCIM/a.jpg becomes /sdcard/DCIM/a.jpg, and other paths pass unchanged.
    std::string target = path.rfind(internal, 0) == 0 ? "/sdcard" + path.substr(internal.size()) : path;
    // Removes folders with all their contents. The quotes keep spaces and wildcards in the path
    // from being interpreted by the phone's shell. The output is dropped, so the caller does not
    // learn of a failure.
    buildAdbCommand({"shell", "rm", "-rf", shellQuote(target)});
}
std::string KRCommandManager::buildCheckPortOccupy() {
    // An empty answer can mean that nobody listens on the port, but also that lsof was not found.
    return fieldOfSecondLine(buildLsofCommand({"-i", "TCP:" + std::to_string(5037), "-s", "TCP:LISTEN"}), 5);
}
std::string KRCommandManager::buildUDPSocket() {
    return fieldOfSecondLine(buildLsofCommand({"-i:" + std::to_string(6941)}), 1);
}

std::string KRCommandManager::buildStartIntent(const std::string& serial) {
    // Starts the app without data, while the camera, screen and audio variants open MainActivity
    // with a URI whose scheme names the source.
    return buildAdbCommand(withSerial(serial, {"shell", "am", "start", "-n", packageName + "/.LaunchActivity"}));
}
std::string KRCommandManager::buildStartIntentByScreen(const std::string& serial, int port) {
    return buildAdbCommand(withSerial(
        serial, {"shell", "am", "start", "-n", packageName + "/.MainActivity", "-d", "screen:127.0.0.1:" + std::to_string(port)}));
}
std::string KRCommandManager::buildStartIntentByAudio(const std::string& serial, int port) {
    return buildAdbCommand(withSerial(serial, {"shell", "am", "start", "-n", packageName + "/.MainActivity", "-d",
                                               "microphone:127.0.0.1:" + std::to_string(port)}));
}
std::string KRCommandManager::buildPmClearIntentWithSerialNo(const std::string& serial) {
    // Erases the app's stored data on the phone as well as stopping it.
    return buildAdbCommand(withSerial(serial, {"shell", "pm", "clear", packageName}));
}
std::string KRCommandManager::buildPmClearIntentWithPackage(const std::string& package) {
    // The package name comes from the caller, hence the quotes. No serial is passed, so this needs
    // a single connected device.
    return buildAdbCommand({"shell", "pm", "clear", shellQuote(package)});
}
std::string KRCommandManager::buildKillIntentWithSerialNo(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "am", "kill", packageName}));
}
std::string KRCommandManager::buildKillAllIntentWithSerialNo(const std::string& serial) {
    // Ends background processes of all apps, not just those of packageName.
    return buildAdbCommand(withSerial(serial, {"shell", "am", "kill-all"}));
}
std::string KRCommandManager::buildKillAllIntentWithPackage(const std::string& package) {
    // Despite the name, this force-stops only the given package.
    return buildAdbCommand({"shell", "am", "force-stop", shellQuote(package)});
}
std::string KRCommandManager::buildGetAPKVersion(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "dumpsys", "package", packageName}));
}
std::string KRCommandManager::buildInstallAPKWithSerialNo(const std::string& serial) {
    if (apkPath().empty()) {
        log::error("The phone app's package is not among the resources; nothing installed");
        // installApkStatus reads this empty text as no success, so a missing package ends as a
        // failed install.
        return "";
    }
    std::vector<std::string> arguments{"install", "-r"};
    // This "-s" follows "install" and is thus an option of the install, separate from the device
    // selector. With serial AB12 the result is "-s AB12 install -r -s" and then the path.
    if (isSelectSD) arguments.push_back("-s");
    arguments.push_back(apkPath());
    return buildAdbCommand(withSerial(serial, arguments));
}
std::string KRCommandManager::buildUnInstallAPKWithSerialNo(const std::string& serial) {
    std::vector<std::string> arguments{"uninstall"};
    // With "-k" the app's data and cache stay on the phone after the removal.
    if (isRetain) arguments.push_back("-k");
    arguments.push_back(packageName);
    return buildAdbCommand(withSerial(serial, arguments));
}
std::string KRCommandManager::buildIsInstallerAPKWithSerialNo(const std::string& serial) {
    // "-e" limits the list to enabled packages, so an installed but disabled app looks missing to
    // checkIsInstallApk.
    return buildAdbCommand(withSerial(serial, {"shell", "pm", "list", "packages", "-e", packageName}));
}
std::string KRCommandManager::buildCheckApkIsRunning(const std::string& serial) {
    return buildAdbCommand(withSerial(serial, {"shell", "ps"}));
}
std::string KRCommandManager::buildLocalAPKVersion() {
    // An empty answer, from a missing package or a missing aapt, makes buildCheckAPKIsRight skip
    // the version comparison.
    if (apkPath().empty()) return "";
    return buildAAPTCommand({"dump", "badging", apkPath()});
}
std::string KRCommandManager::buildClearServiceLogcat(const std::string& serial) {
    // Run this before buildCheckServiceIsRunning: logcat first prints what is already in its
    // buffer, so markers from an earlier start would otherwise be found again.
    return buildAdbCommand(withSerial(serial, {"logcat", "-c", "-s", "OxbrinADB"}));
}
std::string KRCommandManager::buildCheckServiceIsRunning(const std::string& serial) {
    // logcat keeps running by itself, so it goes through buildGrepCommand, which ends it after
    // both markers or when the watch time is over. The result is also left in
    // isStartHttpAndWebSocket.
    return buildGrepCommand(withSerial(serial, {"logcat", "-s", "OxbrinADB"}));
}

}  // namespace velorin
