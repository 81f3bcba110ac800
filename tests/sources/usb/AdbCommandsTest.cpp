// SPDX-License-Identifier: GPL-3.0-or-later
// The adb command lines, the task runner and the APK results, run against a
// fake adb that records its arguments.
#include "sources/usb/KRCommandManager.h"

#include <gtest/gtest.h>

#include <functional>

#include "sources/usb/KRApkManager.h"
#include "sources/usb/ZQXPortTable.h"
#include "sources/usb/ZQXTask.h"
#include "tests/sources/usb/FakeAdb.h"

using namespace velorin;
using namespace velorin::testing;
using namespace std::chrono_literals;
using Args = std::vector<std::string>;

// Each builder runs a real child process, the fake adb, and the test compares what that process
// received. Comparing vectors rather than one joined string means an argument that is wrongly
// split or merged shows up as a difference.
TEST(KRCommandManager, BuildersMakeTheseArgumentVectors) {
    FakeAdb adb;
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    struct Case {
        const char* name;
        std::function<void()> run;
        // Holds the arguments only, without the program's own name.
        Args expected;
    };
    // The lambdas capture by reference and run only in the loop below, all on the same commands
    // object. That is why the uninstall case sets isRetain back to false: left on, it would carry
    // over into the cases after it. An empty serial must drop the "-s" pair altogether, so the
    // camera start with "" begins at "shell".
    const std::vector<Case> cases{
        {"kill-server", [&] { commands.buildKillServer(); }, {"kill-server"}},
        {"start-server", [&] { commands.buildStartServer(); }, {"start-server"}},
        {"force-stop", [&] { commands.buildForceStopIntentWithSerialNo("R58M"); },
         {"-s", "R58M", "shell", "am", "force-stop", "com.quadrell.velorin"}},
        {"reverse remove", [&] { commands.buildReverseRemoveTcp("R58M", 51001); },
         {"-s", "R58M", "reverse", "--remove", "tcp:51001"}},
        {"reverse: remote port first", [&] { commands.buildReverseTCP("R58M", 26684, 51001); },
         {"-s", "R58M", "reverse", "tcp:51001", "tcp:26684"}},
        {"camera start without serial", [&] { commands.buildStartIntentByCamera("", 51003); },
         {"shell", "am", "start", "-n", "com.quadrell.velorin/.MainActivity", "-d", "camera:127.0.0.1:51003"}},
        {"screen start", [&] { commands.buildStartIntentByScreen("S", 7); },
         {"-s", "S", "shell", "am", "start", "-n", "com.quadrell.velorin/.MainActivity", "-d", "screen:127.0.0.1:7"}},
        {"audio start", [&] { commands.buildStartIntentByAudio("", 8); },
         {"shell", "am", "start", "-n", "com.quadrell.velorin/.MainActivity", "-d", "microphone:127.0.0.1:8"}},
        {"launch activity", [&] { commands.buildStartIntent(""); },
         {"shell", "am", "start", "-n", "com.quadrell.velorin/.LaunchActivity"}},
        {"model: serial required", [&] { commands.buildDeviceModelWithSerialNo("S"); },
         {"-s", "S", "shell", "getprop", "ro.product.model"}},
        {"release without serial", [&] { commands.buildDeviceVersionWithSerialNo(""); },
         {"shell", "getprop", "ro.build.version.release"}},
        {"brand", [&] { commands.buildDeviceBrand(); }, {"shell", "getprop", "ro.product.manufacturer"}},
        {"kernel", [&] { commands.buildDeviceKernelVersonWithSerialNo("S"); }, {"-s", "S", "shell", "cat", "/proc/version"}},
        {"reboot to bootloader", [&] { commands.buildRebootDeviceForDownload(); }, {"reboot", "bootloader"}},
        {"devices", [&] { commands.buildConnectDevice(); }, {"devices"}},
        {"forward", [&] { commands.buildForwardTCP("S", 9908, 55518); }, {"-s", "S", "forward", "tcp:9908", "tcp:55518"}},
        {"forward remove", [&] { commands.buildForwardRemoveTcp("", 9908); }, {"forward", "--remove", "tcp:9908"}},
        {"push to root", [&] { commands.buildPushToDeviceWithRootSource("S", "/a", "/root"); },
         {"-s", "S", "push", "/a/", "/root/.S/"}},
        {"pull", [&] { commands.buildPullFromDevice("", "/sdcard/x", "/tmp/y z"); }, {"pull", "/sdcard/x", "/tmp/y z"}},
        {"uninstall keeping data", [&] { commands.isRetain = true; commands.buildUnInstallAPKWithSerialNo("S"); commands.isRetain = false; },
         {"-s", "S", "uninstall", "-k", "com.quadrell.velorin"}},
        {"installed packages", [&] { commands.buildIsInstallerAPKWithSerialNo(""); },
         {"shell", "pm", "list", "packages", "-e", "com.quadrell.velorin"}},
        {"wake up", [&] { commands.buildWakeUpScreen(""); }, {"shell", "input", "keyevent", "26"}},
        {"clear logcat", [&] { commands.buildClearServiceLogcat("S"); }, {"-s", "S", "logcat", "-c", "-s", "OxbrinADB"}},
        // Caller text after "shell" is parsed again on the phone: quoted.
        {"rm under internal storage", [&] { commands.buildRmFile("/storage/emulated/0/DCIM/it's"); },
         {"shell", "rm", "-rf", "'/sdcard/DCIM/it'\\''s'"}},
        {"rm elsewhere", [&] { commands.buildRmFile("/data/x y;reboot"); }, {"shell", "rm", "-rf", "'/data/x y;reboot'"}},
        {"pm clear of a package", [&] { commands.buildPmClearIntentWithPackage("a$(reboot)"); },
         {"shell", "pm", "clear", "'a$(reboot)'"}},
        {"force-stop of a package", [&] { commands.buildKillAllIntentWithPackage("-x"); },
         {"shell", "am", "force-stop", "'-x'"}},
    };
    // The fake adb's record grows over the whole loop, so after case i it must hold i + 1 calls:
    // the third case, i = 2, expects three. A builder that runs adb twice or not at all therefore
    // fails at its own case. The assertion ends the test there, since later counts would be off
    // too and back() needs at least one call.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        cases[i].run();
        auto calls = adb.calls();
        ASSERT_EQ(calls.size(), i + 1) << cases[i].name;
        EXPECT_EQ(calls.back(), cases[i].expected) << cases[i].name;
    }
}

// Sends each text through sh and expects it back byte for byte. Without quotes "a b" would reach
// printf as two arguments and print "ab", and "$(id)" would be replaced by the output of id.
TEST(KRCommandManager, ShellQuotingSurvivesARealShell) {
    for (std::string text : {"it's", "a b", "$(id)", "'", "''", "\\n", "`x`", "", "\"q\" *"}) {
        auto result = process::run({"sh", "-c", "printf %s " + KRCommandManager::shellQuote(text)});
        EXPECT_EQ(result.out, text) << text;
    }
}

TEST(KRCommandManager, OutputsAreParsedAndTheWatcherStopsAtBothMarkers) {
    // The script picks its answer by matching all its arguments joined into one string. The pause
    // puts the two markers apart in time, and the long sleep keeps the output open after the
    // second, so a watcher that waits for the end of output would take 30 seconds. With exec the
    // sleep takes over the script's own process instead of becoming a child of it.
    FakeAdb adb(R"(case "$*" in
  *"wm size"*) echo "Physical size: 1080x2340" ;;
  *logcat*) echo "I OxbrinADB: Velorin_http_Listenning"; sleep 0.1; echo "I OxbrinADB: Velorin_webSocket_Listenning"; exec sleep 30 ;;
esac)");
    KRCommandManager commands;
    commands.setAdbPath(adb.path);
    // The label before the size is removed, but the line's newline stays in the result.
    EXPECT_EQ(commands.buildDeviceScreenResolutionWithSerialNo("S"), "1080x2340\n");
    auto start = std::chrono::steady_clock::now();
    std::string logcat = commands.buildCheckServiceIsRunning("S");
    // The limit lies well between the 0.1 seconds separating the markers and the 30 seconds of the
    // sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    // Finding the second marker shows that the watcher read on past the first.
    EXPECT_NE(logcat.find("Velorin_webSocket_Listenning"), std::string::npos);
    EXPECT_TRUE(commands.isStartHttpAndWebSocket);
}

TEST(KRCommandManager, AdbComesFromTheSettingThenAbsolutePathEntries) {
    FakeAdb adb;
    const char* savedPath = std::getenv("PATH");
    // Copied before the first setenv, which may invalidate the pointer from getenv. The check for
    // null is needed because a std::string must not be built from a null pointer.
    std::string saved = savedPath ? savedPath : "";
    auto cwd = std::filesystem::current_path();
    // From here a lookup relative to the working directory would find the fake adb, which is what
    // the next checks must rule out.
    std::filesystem::current_path(adb.dir);  // "adb" sits in the working directory

    KRCommandManager commands;
    commands.setAdbPath("");
    ::setenv("PATH", ".:calls:", 1);
    // All the PATH entries are relative: ".", "calls" and the empty one after the last colon,
    // which by convention also means the working directory.
    EXPECT_EQ(commands.adbProgram(), "");
    EXPECT_EQ(commands.buildConnectDevice(), "");
    commands.setAdbPath("./adb");  // a relative setting is not taken either
    EXPECT_EQ(commands.adbProgram(), "");
    // No call on record confirms that the empty result above came from not running adb at all.
    EXPECT_TRUE(adb.calls().empty());

    ::setenv("PATH", (".:" + adb.dir).c_str(), 1);
    // The "." entry comes first and also holds an adb, yet the absolute entry after it must be the
    // one taken.
    EXPECT_EQ(commands.adbProgram(), adb.path);
    commands.setAdbPath("/usr/bin/true");
    // PATH still leads to the fake adb here, so this shows that an absolute setting goes before
    // it.
    EXPECT_EQ(commands.adbProgram(), "/usr/bin/true");

    ::setenv("PATH", saved.c_str(), 1);
    // PATH and the working directory belong to the whole process, so both are put back for the
    // tests that follow. The checks above are all EXPECT, which carry on after a failure and so
    // still reach this line.
    std::filesystem::current_path(cwd);
}

TEST(ZQXTask, PassesArgumentsUnchangedAndReturnsTheWholeOutput) {
    FakeAdb recorder;
    // The empty last argument must arrive as an argument of its own, not vanish.
    Args args{"-s", "with space", "it's \"quoted\"", "--leading", "$(id)", ""};
    ZQXTask task(recorder.path, args);
    task.launch();
    ASSERT_EQ(recorder.calls().size(), 1u);
    EXPECT_EQ(recorder.calls()[0], args);

    // 1 MiB on standard error while 1.5 MiB come on standard output.
    ZQXTask chatty("/bin/sh", {"-c", "head -c 1048576 /dev/zero >&2; head -c 1572864 /dev/zero | tr '\\0' a"});
    // The child fills standard error first, with far more than a pipe normally holds. A reader
    // that waited for the end of standard output before touching standard error would block
    // forever, with the child stuck on its write.
    auto out = chatty.launch();
    EXPECT_EQ(out.size(), 1572864u);
    // Standard error carries zero bytes, so any mixing of the two streams would show up here as a
    // character other than 'a'.
    EXPECT_EQ(out.find_first_not_of('a'), std::string::npos);
    EXPECT_EQ(chatty.result().err.size(), 1048576u);
    EXPECT_TRUE(chatty.result().succeeded());
    EXPECT_NE(chatty.description().find("/bin/sh -c head"), std::string::npos);

    EXPECT_EQ(ZQXTask().launch(), "");  // no program
}

// The outcome is read from adb's text. The "Performing Streamed Install" line alone proves
// nothing, as it precedes both success and failure, and empty output counts as failure.
TEST(KRApkManager, InstallResultsAreTrueOnlyForSuccess) {
    struct Case {
        const char* output;
        bool success;
    };
    for (const auto& c : std::vector<Case>{
             {"Performing Streamed Install\nSuccess\n", true},
             {"Success\n", true},
             {"", false},
             {"Performing Streamed Install\n", false},
             {"adb: connect failed: device offline\n", false},
             {"Performing Streamed Install\nadb: failed to install x.apk: Failure [INSTALL_FAILED_OLDER_SDK]\n", false},
             {"Failure [INSTALL_PARSE_FAILED_BAD_MANIFEST]\n", false},
             {"error: device 'S' not found\n", false},
         })
        EXPECT_EQ(KRApkManager::installApkStatus(c.output), c.success) << c.output;

    EXPECT_TRUE(KRApkManager::listsRunningApp("u0_a1 123 1 com.quadrell.velorin\n", "com.quadrell.velorin"));
    // The package name must match as a whole: here it is only the beginning of a longer process
    // name.
    EXPECT_FALSE(KRApkManager::listsRunningApp("u0_a1 123 1 com.quadrell.velorin.service\n", "com.quadrell.velorin"));
    EXPECT_FALSE(KRApkManager::listsRunningApp("", "com.quadrell.velorin"));
    // The carriage return at the line's end must not become part of the version.
    EXPECT_EQ(KRApkManager::installedVersion("Packages:\n    versionCode=12\n    versionName=2.4.1\r\n"), "2.4.1");
    EXPECT_EQ(KRApkManager::packageVersion("package: name='com.quadrell.velorin' versionCode='30' versionName='3.0.2'\n"),
              "3.0.2");
}

TEST(ZQXPortTable, HandsOutFreePortsInPoolOrder) {
    ZQXPortTable table;
    auto pool = table.portTableList();
    // An assertion, because the checks below index up to 999.
    ASSERT_EQ(pool.size(), 1000u);
    EXPECT_EQ(pool[0].cPort, 55518);
    // Client ports run on without gaps, so the last one is 56517.
    EXPECT_EQ(pool[999].cPort, 55518 + 999);
    EXPECT_EQ(pool[0].sPort, 9908);
    EXPECT_EQ(table.portSocketTableList()[5].cPort, 28523);
    EXPECT_EQ(table.portSocketTableList()[5].sPort, 9988);
    auto first = table.getPortItem();
    ASSERT_TRUE(first);
    auto second = table.getPortItem();
    ASSERT_TRUE(second);
    // Only the order is checked, not a step of one, so the table may pass over entries between the
    // two.
    EXPECT_GT(second->portId, first->portId);
    table.releasePort(first->portId);
    auto again = table.getPortItem();
    ASSERT_TRUE(again);
    // The second port is still held, so the search must start again from the front of the pool
    // rather than go on after the last port given out.
    EXPECT_EQ(again->portId, first->portId);
    EXPECT_FALSE(ZQXPortTable::portIsFree(0));
    // Above 65535, the highest port. Cut down to 16 bits it would become 4464, a valid port, so
    // the range has to be checked before any narrowing.
    EXPECT_FALSE(ZQXPortTable::portIsFree(70000));
}
