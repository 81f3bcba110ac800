// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/OXDriveInstaller.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>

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
    struct Call {
        std::vector<std::string> argv;
        bool asAdministrator;
    };
    privileged::Result run(const std::vector<std::string>& argv, bool asAdministrator) override {
        {
            std::lock_guard lock(mutex);
            calls.push_back({argv, asAdministrator});
        }
        if (fail) return {false, 126, failureText};
        return privileged::PkexecRunner().run(argv, false);
    }
    std::mutex mutex;
    std::vector<Call> calls;
    bool fail = false;
    std::string failureText;
};

std::string plistWithVersion(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleShortVersionString</key><string>" + version + "</string></dict></plist>\n";
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class OXDriveInstallerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(home_.path());
        setResources(root_ / "resources");
        writeFile(resourcePlugin() / "Contents/Info.plist", plistWithVersion("2.0"));
        writeFile(resourcePlugin() / "Contents/Linux/libgstvelorinvirtualcam.so", "plug-in");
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
        if (!savedResources_) savedResources_ = std::getenv("VELORIN_RESOURCES") ? std::getenv("VELORIN_RESOURCES") : "";
        resources_ = folder;
        fs::create_directories(folder);
        setenv("VELORIN_RESOURCES", folder.c_str(), 1);
    }
    fs::path resourcePlugin() const { return resources_ / "velorinvirtualcam.plugin"; }
    fs::path installed() const { return OXDriveInstaller::installedPluginPath(); }

    test::TempHome home_;
    fs::path root_, resources_;
    std::optional<std::string> savedResources_;
    std::shared_ptr<FakePrivilegedRunner> runner_;
    log::Capture capture_;
};

TEST_F(OXDriveInstallerTest, EqualVersionsRunNothing) {
    writeFile(installed() / "Contents/Info.plist", plistWithVersion("2.0"));
    EXPECT_TRUE(OXDriveInstaller::canUninstallCamera());
    EXPECT_FALSE(OXDriveInstaller::buildIsNeedInstallCamera());
    EXPECT_TRUE(OXDriveInstaller::installVirtualCamera());
    EXPECT_TRUE(runner_->calls.empty());
}

TEST_F(OXDriveInstallerTest, AnyOtherInstalledCopyIsReplacedWithOneCommand) {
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
            writeFile(installed() / "Contents/stale-file", "left over");
        }
        EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallCamera());
        EXPECT_TRUE(OXDriveInstaller::installVirtualCamera());
        ASSERT_EQ(runner_->calls.size(), 1u);
        const std::vector<std::string> expected{"rsync", "-a", "--ignore-times", "--delete", "--mkpath", "--",
                                                resourcePlugin().string() + "/", installed().string() + "/"};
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
    setResources(root_ / "empty-resources");
    EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallCamera());
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera());
    EXPECT_TRUE(runner_->calls.empty());
    EXPECT_TRUE(capture_.texts().empty());
}

TEST_F(OXDriveInstallerTest, PathsWithQuotesArriveUnchanged) {
    const fs::path odd = root_ / "Bob's \"apps\" $(touch pwned) `x`;";
    fs::create_directories(odd);
    fs::copy(resources_, odd / "res", fs::copy_options::recursive);
    setResources(odd / "res");
    OXDriveInstaller::setPluginFolder((odd / "plug ins").string());
    EXPECT_TRUE(OXDriveInstaller::installVirtualCamera());
    ASSERT_EQ(runner_->calls.size(), 1u);
    EXPECT_EQ(runner_->calls[0].argv[6], resourcePlugin().string() + "/");
    EXPECT_EQ(OXDriveInstaller::versionAt(installed() / "Contents/Info.plist"), "2.0");
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(OXDriveInstallerTest, FailuresAreLoggedAndAnsweredNo) {
    runner_->fail = true;
    EXPECT_FALSE(OXDriveInstaller::installVirtualCamera());
    EXPECT_EQ(capture_.count("install virtualcamer error:(null)"), 1u);
    runner_->failureText = "Request dismissed";
    EXPECT_FALSE(OXDriveInstaller::buildUninstallCamera());
    EXPECT_EQ(capture_.count("Uninstall virtualcamer error:Request dismissed"), 1u);
}

TEST_F(OXDriveInstallerTest, UninstallRemovesTheCopyAndSucceedsWhenNothingIsInstalled) {
    EXPECT_TRUE(OXDriveInstaller::buildUninstallCamera());
    ASSERT_EQ(runner_->calls.size(), 1u);
    EXPECT_EQ(runner_->calls[0].argv, (std::vector<std::string>{"rm", "-rf", "--", installed().string()}));
    writeFile(installed() / "Contents/Info.plist", plistWithVersion("2.0"));
    EXPECT_TRUE(OXDriveInstaller::buildUninstallCamera());
    EXPECT_FALSE(OXDriveInstaller::canUninstallCamera());
}

TEST_F(OXDriveInstallerTest, AudioDriversAreNotShippedSoNothingRuns) {
    OXDriveInstaller::setAudioDriverFolder((root_ / "hal").string());
    EXPECT_TRUE(OXDriveInstaller::buildIsNeedInstallMicrophone());
    EXPECT_FALSE(OXDriveInstaller::installVirtualAudioHAL());
    EXPECT_FALSE(OXDriveInstaller::buildInitVirtualMicrophone());
    EXPECT_EQ(capture_.count("VirtualAudio HAL Plugin not shipped with velorin"), 2u);
    EXPECT_FALSE(OXDriveInstaller::canUninstallMicrophone());
    EXPECT_FALSE(OXDriveInstaller::canUninstallSpeaker());
    EXPECT_TRUE(runner_->calls.empty());
    OXDriveInstaller::setAudioDriverFolder("");
}

// The real runner hands each argument to pkexec as it stands; a stand-in
// pkexec writes what it was given and runs the command.
TEST(PkexecRunner, ArgumentsReachTheHelperUnchanged) {
    test::TempHome home;
    const std::string fake = home.path() + "/fake-pkexec";
    const std::string record = home.path() + "/argv";
    {
        std::ofstream script(fake);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << record << "'\nexec \"$@\"\n";
    }
    chmod(fake.c_str(), 0755);
    const std::vector<std::string> argv{"true", "it's", "\"two words\"", "$(id)", "-- --delete"};
    auto result = privileged::PkexecRunner(fake).run(argv, true);
    EXPECT_TRUE(result.succeeded) << result.errorMessage;
    std::string expected;
    for (const auto& a : argv) expected += a + "\n";
    EXPECT_EQ(test::readFile(record), expected);

    result = privileged::PkexecRunner(fake).run({"false"}, true);
    EXPECT_FALSE(result.succeeded);
    EXPECT_EQ(result.exitCode, 1);
}

}  // namespace
}  // namespace velorin
