// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/OXDriveInstaller.h"

#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>

#include <cstring>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "engine/virtualcam/SharedLibraryFile.h"
#include "platform/log/Log.h"
#include "platform/privileged/Privileged.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

// Stands in for the administrator prompt: records each command and runs it
// as this user, or fails it as a cancelled prompt would.
class FakePrivilegedRunner : public privileged::CommandRunner {
public:
    // Keeps what the installer asked for, including whether it wanted administrator rights, so a
    // test can check that wish although the fake doesn't act on it.
    struct Call {
        std::vector<std::string> argv;
        bool asAdministrator;
    };
    // Each call is recorded before its outcome is chosen, so failed and pretended commands count
    // too. `fail` is tested first and wins over `pretend`; with neither set the command really
    // runs and changes the temporary folders.
    privileged::Result run(const std::vector<std::string>& argv, bool asAdministrator) override {
        {
            // The lock covers only the recording, not the command that follows. Tests read `calls`
            // without it, after the installer's method has returned.
            std::lock_guard lock(mutex);
            calls.push_back({argv, asAdministrator});
        }
        // The 126 comes back in the installer's own words when `failureText` is empty: "the
        // command ended with code 126".
        if (fail) return {false, 126, failureText};
        if (pretend) return {true, 0, ""};
        // Passes false whatever the caller asked for, so no test can raise a prompt.
        return privileged::PkexecRunner().run(argv, false);
    }
    std::mutex mutex;
    std::vector<Call> calls;
    bool fail = false;
    bool pretend = false;  // answers yes and runs nothing
    std::string failureText;
};

// Holds just the one key the version is read from. The text goes in unescaped, so pass plain
// version numbers.
std::string plistWithVersion(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>" + version + "</string></dict></plist>\n";
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, closed
// at the end of its statement, so the file is complete when the caller goes on. Binary mode keeps
// the library bytes as they are.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The smallest file that passes for a shared library of this computer: the
// ELF header of this test's own program made a shared object's, and one
// segment loaded from the whole file. A `cut` copy ends before its segment.
std::string sharedLibraryBytes(bool cut = false, uint16_t type = ET_DYN, std::optional<uint16_t> machine = {}) {
    ElfW(Ehdr) header{};
    // Taking the header from the running program gives the right word size, byte order and machine
    // on whatever computer runs the tests.
    std::ifstream(std::string("/proc/self/exe"), std::ios::binary).read(reinterpret_cast<char*>(&header), sizeof header);
    // Always overwritten, since the test program itself may be of either type, depending on how it
    // was linked.
    header.e_type = type;
    if (machine) header.e_machine = *machine;
    // The program header table starts right behind the ELF header, which holds only while the two
    // are appended below in this order.
    header.e_phoff = sizeof header;
    header.e_phnum = 1;
    header.e_phentsize = sizeof(ElfW(Phdr));
    // The copied section table offset and count describe the test program, not this small file, so
    // both are cleared.
    header.e_shoff = 0;
    header.e_shnum = 0;
    ElfW(Phdr) segment{};
    segment.p_type = PT_LOAD;
    segment.p_offset = 0;
    // The segment spans the headers and 64 bytes of filler. With 64-bit headers that is 64 + 56 +
    // 64 = 184 bytes, exactly the whole file; a cut copy has 64 + 56 + 16 = 136 and ends 48 bytes
    // before its segment does.
    segment.p_filesz = sizeof header + sizeof segment + 64;
    std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
    bytes.append(reinterpret_cast<const char*>(&segment), sizeof segment);
    bytes.append(cut ? 16 : 64, '\xCC');
    return bytes;
}

// Gives each test a shipped bundle of version 2.0 and a plug-in folder, both under a temporary
// root, with the fake runner in place of the real one. The installer is reached through static
// methods, so these settings are shared by the whole process and TearDown has to undo them.
class OXDriveInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(home_.path());
        // Must come before the two writes, because resourcePlugin() builds its path from the
        // folder set here.
        setResources(root_ / "resources");
        writeFile(resourcePlugin() / "Contents/Info.plist", plistWithVersion("2.0"));
        writeFile(resourcePlugin() / "Contents/Linux/libgstvelorinvirtualcam.so", sharedLibraryBytes());
        // Only names the folder and creates nothing, so a test starts with no plug-in installed.
        OXDriveInstaller::setPluginFolder((root_ / "system/gstreamer-1.0").string());
        runner_ = std::make_shared<FakePrivilegedRunner>();
        privileged::setRunner(runner_);
    }
    void TearDown() override {
        privileged::setRunner(nullptr);
        OXDriveInstaller::setPluginFolder("");
        if (savedResources_) setenv("VELORIN_RESOURCES", savedResources_->c_str(), 1);
    }
    void setResources(const fs::path& folder) {
        // Only the first call saves the variable. A test that calls this again after SetUp would
        // otherwise save the temporary folder as the value to restore.
        if (!savedResources_) savedResources_ = std::getenv("VELORIN_RESOURCES") ? std::getenv("VELORIN_RESOURCES") : "";
        resources_ = folder;
        fs::create_directories(folder);
        setenv("VELORIN_RESOURCES", folder.c_str(), 1);
    }
    fs::path resourcePlugin() const { return resources_ / "velorinvirtualcam.plugin"; }
    // Asked of the installer each time, so it follows a test that changes the plug-in folder
    // halfway.
    fs::path installed() const { return OXDriveInstaller::installedPluginPath(); }

    test::TempHome home_;
    fs::path root_, resources_;
    std::optional<std::string> savedResources_;
    std::shared_ptr<FakePrivilegedRunner> runner_;
    // Made anew with the fixture for each test, so message counts start from zero.
    log::Capture capture_;
};

TEST_F(OXDriveInstallerTest, AWholeCopyOfTheSameVersionRunsNothing) {
    // fs::copy doesn't create missing parents of its target, so they are made first.
    fs::create_directories(installed().parent_path());
    fs::copy(resourcePlugin(), installed(), fs::copy_options::recursive);
    EXPECT_TRUE(OXDriveInstaller::canUninstallCamera());
    // bundleFault() gives a reason or nothing; false here means that no fault was found.
    EXPECT_FALSE(OXDriveInstaller::bundleFault(installed()));
    EXPECT_FALSE(OXDriveInstaller::buildIsNeedInstallCamera());
    EXPECT_TRUE(OXDriveInstaller::installVirtualCamera());
    EXPECT_TRUE(runner_->calls.empty());
}

// A copy of the shipped version that cannot give its element (an
// interrupted install leaves one) is replaced like any other.
TEST_F(OXDriveInstallerTest, ACopyThatCannotGiveItsElementIsReplacedWhateverItsVersion) {
    const fs::path library = "Contents/Linux/libgstvelorinvirtualcam.so";
    // No value leaves the library out altogether, while an empty string writes a file of zero
    // length.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"no library", std::nullopt},
        {"library cut short", sharedLibraryBytes(true)},
        {"no library but text", std::string("plug-in")},
        {"empty library", std::string()},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(root_ / "system");
        runner_->calls.clear();
        // The same version as the shipped one, so only the state of the library can call for the
        // replacement.
        writeFile(installed() / "Contents/Info.plist", plistWithVersion("2.0"));
        if (bytes) writeFile(installed() / library, *bytes);
        EXPECT_TRUE(OXDriveInstaller::bundleFault(installed()));
        EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallCamera());
        // A marker value: a successful installation must leave the caller's string untouched.
        std::string why = "unset";
        EXPECT_TRUE(OXDriveInstaller::installVirtualCamera(&why));
        EXPECT_EQ(why, "unset");
        EXPECT_EQ(runner_->calls.size(), 1u);
        EXPECT_EQ(test::readFile((installed() / library).string()), sharedLibraryBytes());
        EXPECT_FALSE(OXDriveInstaller::bundleFault(installed()));
        EXPECT_FALSE(OXDriveInstaller::buildIsNeedInstallCamera());
    }
}

// Only a whole shipped bundle is copied (a build without the library ships
// one that is not), and an installation that leaves no whole copy answers
// NO; each says why.
TEST_F(OXDriveInstallerTest, AnInstallationCopiesOnlyAWholeBundleAndChecksWhatItLeft) {
    fs::remove(resourcePlugin() / "Contents/Linux/libgstvelorinvirtualcam.so");
    std::string why;
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera(&why));
    // The shipped bundle is examined before any command is started, so the refusal costs no
    // prompt.
    EXPECT_TRUE(runner_->calls.empty());
    EXPECT_FALSE(OXDriveInstaller::canUninstallCamera());
    EXPECT_NE(why.find("not whole"), std::string::npos) << why;
    EXPECT_NE(why.find("libgstvelorinvirtualcam.so: missing"), std::string::npos) << why;
    EXPECT_EQ(capture_.countContaining("install virtualcamer error:the shipped plug-in"), 1u);

    // A command that answers yes and copies nothing.
    writeFile(resourcePlugin() / "Contents/Linux/libgstvelorinvirtualcam.so", sharedLibraryBytes());
    runner_->pretend = true;
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera(&why));
    // Still one call in all, since the first attempt ran none. The command's yes isn't enough: the
    // installed copy is examined afterwards.
    EXPECT_EQ(runner_->calls.size(), 1u);
    EXPECT_NE(why.find("the copy installed there is not whole"), std::string::npos) << why;

    // A command that fails: its own words.
    runner_->pretend = false;
    runner_->fail = true;
    runner_->failureText = "rsync: mkdir failed: Not a directory\n";
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera(&why));
    // The line break at the end of the command's text is gone from the answer.
    EXPECT_EQ(why, "rsync: mkdir failed: Not a directory");
    // With no words from the command, the answer falls back on its exit code.
    runner_->failureText.clear();
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera(&why));
    EXPECT_EQ(why, "the command ended with code 126");
}

// The folder GStreamer programs take their system plug-ins from: the
// setting, else the first folder of GStreamer's own variable (the versioned
// one first), else the system's.
TEST_F(OXDriveInstallerTest, ThePluginFolderFollowsGStreamersSystemPath) {
    // Puts both variables back when the test's scope ends. The optionals tell an unset variable
    // from an empty one, and the values are copied because a later setenv may invalidate what
    // getenv returned.
    struct Saved {
        std::optional<std::string> versioned, plain;
        Saved() {
            if (const char* v = std::getenv("GST_PLUGIN_SYSTEM_PATH_1_0")) versioned = v;
            if (const char* v = std::getenv("GST_PLUGIN_SYSTEM_PATH")) plain = v;
        }
        ~Saved() {
            versioned ? setenv("GST_PLUGIN_SYSTEM_PATH_1_0", versioned->c_str(), 1)
                      : unsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
            plain ? setenv("GST_PLUGIN_SYSTEM_PATH", plain->c_str(), 1) : unsetenv("GST_PLUGIN_SYSTEM_PATH");
        }
    } saved;
    // The fixture's own setting would outrank the variables, so it is cleared first.
    OXDriveInstaller::setPluginFolder("");
    unsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
    unsetenv("GST_PLUGIN_SYSTEM_PATH");
    // Taken with both variables unset, as the value to compare with when a variable is refused
    // below.
    const std::string system = OXDriveInstaller::pluginFolder();
    EXPECT_TRUE(system.ends_with("gstreamer-1.0")) << system;
    setenv("GST_PLUGIN_SYSTEM_PATH", "/tmp/plain:/tmp/other", 1);
    EXPECT_EQ(OXDriveInstaller::pluginFolder(), "/tmp/plain");
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "/tmp/versioned", 1);
    EXPECT_EQ(OXDriveInstaller::pluginFolder(), "/tmp/versioned");
    // A relative folder is refused, and the answer is the system's folder, not "/tmp/plain",
    // although the plain variable is still set.
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "relative/folder", 1);
    EXPECT_EQ(OXDriveInstaller::pluginFolder(), system);
    OXDriveInstaller::setPluginFolder("/tmp/set");
    EXPECT_EQ(OXDriveInstaller::pluginFolder(), "/tmp/set");
    EXPECT_EQ(OXDriveInstaller::installedPluginPath(), "/tmp/set/velorinvirtualcam.plugin");
}

// What the ELF headers tell of a file as a library of this computer.
TEST(SharedLibraryFile, TellsAWholeLibraryOfThisComputerFromEverythingElse) {
    test::TempHome home;
    const fs::path folder = home.path();
    Dl_info libc{};
    // Finds the file that strlen was loaded from, which gives a real library without a fixed path;
    // dladdr returns 0 on failure.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&::strlen), &libc), 0);
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> fault;
    };
    // Each name is also the file's name in the folder. "plug-in" has 7 bytes and fails on length;
    // the 200 letters are longer than an ELF header, so they get as far as the check of its first
    // bytes.
    const Case cases[] = {
        {"whole", sharedLibraryBytes(), std::nullopt},
        {"cut", sharedLibraryBytes(true), "cut short before its code ends"},
        {"program", sharedLibraryBytes(false, ET_EXEC), "not a shared library"},
        {"other architecture", sharedLibraryBytes(false, ET_DYN, EM_S390), "built for another architecture"},
        {"text", "plug-in", "too short for an ELF header"},
        {"empty", "", "too short for an ELF header"},
        {"words", std::string(200, 'x'), "not an ELF file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(folder / c.name, c.bytes);
        EXPECT_EQ(SharedLibraryFile::fault((folder / c.name).string()), c.fault);
    }
    EXPECT_EQ(SharedLibraryFile::fault((folder / "missing").string()), "missing");
    EXPECT_EQ(SharedLibraryFile::fault(folder.string()), "not a regular file");
    // A real library of the system passes.
    EXPECT_EQ(SharedLibraryFile::fault(libc.dli_fname), std::nullopt) << libc.dli_fname;
}

TEST_F(OXDriveInstallerTest, AnyOtherInstalledCopyIsReplacedWithOneCommand) {
    // Both 1.9 and 10.0 are replaced by 2.0: what counts is whether the versions are equal, not
    // which is higher. An empty text here means that nothing is written at all.
    const std::pair<const char*, std::string> cases[] = {
        {"nothing installed, no folder", ""},
        {"older", plistWithVersion("1.9")},
        {"newer", plistWithVersion("10.0")},
        {"unreadable", "\x01\x02 not a plist"},
        {"no version key", "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string></dict></plist>"},
    };
    for (const auto& [name, plist] : cases) {
        SCOPED_TRACE(name);
        fs::remove_all(root_ / "system");
        runner_->calls.clear();
        if (!plist.empty()) {
            writeFile(installed() / "Contents/Info.plist", plist);
            // Not in the shipped bundle, so it survives unless the copy also deletes.
            writeFile(installed() / "Contents/stale-file", "left over");
        }
        EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallCamera());
        EXPECT_TRUE(OXDriveInstaller::installVirtualCamera());
        // Stops the test here if there was no call, because the next checks index the first one.
        ASSERT_EQ(runner_->calls.size(), 1u);
        // The slash after the source makes rsync copy the bundle's contents, not the bundle into
        // itself. --ignore-times copies files even if size and time match, --delete drops
        // leftovers, --mkpath creates missing folders, and -- ends the options. The fake really
        // runs this, so the computer needs an rsync that knows them.
        const std::vector<std::string> expected{"rsync",  "-a", "--ignore-times", "--delete", "--delay-updates",
                                                "--mkpath", "--", resourcePlugin().string() + "/",
                                                installed().string() + "/"};
        EXPECT_EQ(runner_->calls[0].argv, expected);
        // The temporary root is writable: no administrator prompt.
        EXPECT_FALSE(runner_->calls[0].asAdministrator);
        EXPECT_EQ(OXDriveInstaller::versionAt(installed() / "Contents/Info.plist"), "2.0");
        EXPECT_TRUE(fs::exists(installed() / "Contents/Linux/libgstvelorinvirtualcam.so"));
        EXPECT_FALSE(fs::exists(installed() / "Contents/stale-file"));
        EXPECT_FALSE(OXDriveInstaller::buildIsNeedInstallCamera());
    }
}

TEST_F(OXDriveInstallerTest, AMissingResourceAnswersNoWithoutRunningAnything) {
    // The folder exists but holds no bundle. Unlike a bundle without its library, this case logs
    // nothing.
    setResources(root_ / "empty-resources");
    EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallCamera());
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera());
    EXPECT_TRUE(runner_->calls.empty());
    EXPECT_TRUE(capture_.texts().empty());
}

TEST_F(OXDriveInstallerTest, PathsWithQuotesArriveUnchanged) {
    // If the arguments were ever joined into a shell command, the quotes would break it and the
    // substitution would create a file named "pwned".
    const fs::path odd = root_ / "Bob's \"apps\" $(touch pwned) `x`;";
    fs::create_directories(odd);
    fs::copy(resources_, odd / "res", fs::copy_options::recursive);
    setResources(odd / "res");
    OXDriveInstaller::setPluginFolder((odd / "plug ins").string());
    EXPECT_TRUE(OXDriveInstaller::installVirtualCamera());
    ASSERT_EQ(runner_->calls.size(), 1u);
    // Index 7 is the source, right after the "--" in the rsync command.
    EXPECT_EQ(runner_->calls[0].argv[7], resourcePlugin().string() + "/");
    EXPECT_EQ(OXDriveInstaller::versionAt(installed() / "Contents/Info.plist"), "2.0");
    // Looks in the two likely places: the working directory and the temporary root.
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(OXDriveInstallerTest, FailuresAreLoggedAndAnsweredNo) {
    runner_->fail = true;
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera());
    // An empty failure text is logged as "(null)", while a filled one follows the colon as it
    // stands.
    EXPECT_EQ(capture_.count("install virtualcamer error:(null)"), 1u);
    runner_->failureText = "Request dismissed";
    EXPECT_FALSE(OXDriveInstaller::buildUninstallCamera());
    EXPECT_EQ(capture_.count("Uninstall virtualcamer error:Request dismissed"), 1u);
}

TEST_F(OXDriveInstallerTest, UninstallRemovesTheCopyAndSucceedsWhenNothingIsInstalled) {
    // The command runs even with nothing installed, and rm -f counts a missing path as success.
    EXPECT_TRUE(OXDriveInstaller::buildUninstallCamera());
    ASSERT_EQ(runner_->calls.size(), 1u);
    EXPECT_EQ(runner_->calls[0].argv, (std::vector<std::string>{"rm", "-rf", "--", installed().string()}));
    writeFile(installed() / "Contents/Info.plist", plistWithVersion("2.0"));
    EXPECT_TRUE(OXDriveInstaller::buildUninstallCamera());
    EXPECT_FALSE(OXDriveInstaller::canUninstallCamera());
}

TEST_F(OXDriveInstallerTest, AudioDriversAreNotShippedSoNothingRuns) {
    OXDriveInstaller::setAudioDriverFolder((root_ / "hal").string());
    // The driver is reported as needed, yet both installing methods answer no and log the same
    // message, hence the count of 2.
    EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallMicrophone());
    EXPECT_FALSE(OXDriveInstaller::installVirtualAudioHAL());
    EXPECT_FALSE(OXDriveInstaller::buildInitVirtualMicrophone());
    EXPECT_EQ(capture_.count("VirtualAudio HAL Plugin not shipped with velorin"), 2u);
    EXPECT_FALSE(OXDriveInstaller::canUninstallMicrophone());
    EXPECT_FALSE(OXDriveInstaller::canUninstallSpeaker());
    EXPECT_TRUE(runner_->calls.empty());
    // TearDown doesn't reset this folder, so the test does it itself to keep it from later tests.
    OXDriveInstaller::setAudioDriverFolder("");
}

// The real runner hands each argument to pkexec as it stands; a stand-in
// pkexec writes what it was given and runs the command.
TEST(PkexecRunner, ArgumentsReachTheHelperUnchanged) {
    test::TempHome home;
    const std::string fake = home.path() + "/fake-pkexec";
    const std::string record = home.path() + "/argv";
    {
        // The inner scope closes the script before it is run; Linux refuses to execute a file
        // still open for writing.
        std::ofstream script(fake);
        // Writes one argument per line, then replaces itself with the command, so the exit code
        // the runner sees is the command's own.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << "'\nexec \"$@\"\n";
    }
    chmod(fake.c_str(), 0755);
    // The command `true` ignores its arguments and succeeds, so the odd ones serve only to be
    // recorded.
    const std::vector<std::string> argv{"true", "it's", "\"two words\"", "$(id)", "-- --delete"};
    auto result = privileged::PkexecRunner(fake).run(argv, true);
    EXPECT_TRUE(result.succeeded) << result.errorMessage;
    std::string expected;
    // An argument split at a space or expanded by a shell would change these lines: "two words"
    // must stay on one, with its quotes.
    for (const auto& a : argv) expected += a + "\n";
    EXPECT_EQ(test::readFile(record), expected);

    // The 1 that `false` ends with must come back through the helper as the result's exit code.
    result = privileged::PkexecRunner(fake).run({"false"}, true);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
}  // namespace velorin
