// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/desktop/Desktop.h"
#include "support/TempHome.h"

using namespace velorin;

namespace {

// Stand-ins for gdbus and xdg-open: each writes its arguments, one a line, to
// a log and exits with the given status. Nothing real is opened.
class FakePrograms : public ::testing::Test {
protected:
    // Runs before each test with a new home, so the scripts and their logs start afresh.
    void SetUp() override {
        make("gdbus", 0);
        make("xdg-open", 0);
        desktop::setPrograms({dir() + "/gdbus", dir() + "/xdg-open"});
    }
    void TearDown() override { desktop::setPrograms({}); }

    std::string dir() const { return home.path() + "/bin"; }
    // Calling this again for the same name replaces the script and its exit status but keeps the
    // log, which is only appended to. Quoting "$@" keeps an argument with spaces on one line.
    void make(const std::string& name, int status) {
        home.write("bin/" + name, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + home.path() + "/" + name +
                                       ".log\"; done\nexit " + std::to_string(status) + "\n");
        // Without the execute bit the script could not be started.
        std::filesystem::permissions(dir() + "/" + name, std::filesystem::perms::owner_all);
    }
    std::string calls(const std::string& name) const { return test::readFile(home.path() + "/" + name + ".log"); }

    test::TempHome home;
};

}  // namespace

TEST_F(FakePrograms, RevealsAFileThroughTheFileManager) {
    home.write("a dir/it's \"x\".png", "");
    ASSERT_TRUE(desktop::revealFile(home.path() + "/a dir/it's \"x\".png"));
    // The quotes in the name must be escaped because the URI sits inside a single-quoted array
    // element. The blank line at the end is an empty last argument.
    EXPECT_EQ(calls("gdbus"), "call\n--session\n--dest\norg.freedesktop.FileManager1\n--object-path\n"
                              "/org/freedesktop/FileManager1\norg.freedesktop.FileManager1.ShowItems\n['file://" +
                                  home.path() + "/a%20dir/it%27s%20%22x%22.png']\n\n");
    EXPECT_EQ(calls("xdg-open"), "");
}

TEST_F(FakePrograms, FallsBackToXdgOpenOnTheFolder) {
    // From here gdbus still logs its arguments but exits with 1, which sends the reveal to
    // xdg-open with the parent folder.
    make("gdbus", 1);
    home.write("docs/file.txt", "");
    ASSERT_TRUE(desktop::revealFile(home.path() + "/docs/file.txt"));
    EXPECT_EQ(calls("xdg-open"), home.path() + "/docs\n");
    ASSERT_TRUE(desktop::openFolder(home.path() + "/docs"));
    // A search, not an exact match, as the log also holds the earlier reveal call.
    EXPECT_NE(calls("gdbus").find("org.freedesktop.FileManager1.ShowFolders"), std::string::npos);
}

TEST_F(FakePrograms, OpensOnlyWebAddresses) {
    EXPECT_TRUE(desktop::openUrl("https://example.org/a?b=c&d"));
    EXPECT_FALSE(desktop::openUrl("file:///etc/passwd"));
    EXPECT_FALSE(desktop::openUrl("--help"));
    // The exact match shows that neither refused string reached the program; "--help" would have
    // arrived as an option.
    EXPECT_EQ(calls("xdg-open"), "https://example.org/a?b=c&d\n");
    EXPECT_FALSE(desktop::openFolder(""));
}
