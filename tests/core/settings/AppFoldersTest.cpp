// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/AppFolders.h"
#include "platform/desktop/Desktop.h"
#include "platform/log/Log.h"
#include "support/TempHome.h"

using namespace velorin;
namespace fs = std::filesystem;

// Exercises the application's folder lookup and its file operations on real files inside a
// temporary home, so expected paths can be built from that home's path. Folder lookups create what
// they name, and the removal and copy tests check what survives as well as what the call returns.
// Refusals and failures are also observed through a log capture, which must exist before the calls
// it counts. The file manager is replaced by a small script that records its arguments.
TEST(AppFolders, FreshHomeMakesTheFolderChains) {
    test::TempHome home;
    const std::string h = home.path();
    EXPECT_EQ(AppFolders::videosFolder(), h + "/Documents/Velorin/Documents/Videos");
    EXPECT_TRUE(fs::is_directory(h + "/Documents/Velorin/Documents/Videos"));
    EXPECT_EQ(AppFolders::picturesFolder(), h + "/Documents/Velorin/Documents/Pictures");
    EXPECT_EQ(AppFolders::thumbnailFolder(), h + "/.local/share/Velorin/Background/Thumbnail");
    EXPECT_EQ(AppFolders::configFolder(), h + "/.local/share/Velorin/Config");
    EXPECT_EQ(AppFolders::assetsFolder(), h + "/.local/share/Velorin/VelorinAssests");
    EXPECT_TRUE(fs::is_directory(AppFolders::configFolder()));
    // The leading slash of the argument is absorbed, so no double slash appears in the result.
    EXPECT_EQ(AppFolders::documentsSubfolder("/Extra"), h + "/Documents/Velorin/Documents/Extra");

    // Both locations change after the first lookups, and the next calls must follow them, so an
    // answer remembered from above would fail here. The $HOME inside the user-dirs entry has to be
    // expanded as well.
    setenv("XDG_DATA_HOME", (h + "/xdg-data").c_str(), 1);
    home.write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    EXPECT_EQ(AppFolders::backgroundFolder(), h + "/xdg-data/Velorin/Background");
    EXPECT_EQ(AppFolders::videosFolder(), h + "/Dokumente/Velorin/Documents/Videos");
    EXPECT_TRUE(fs::is_directory(h + "/Dokumente/Velorin/Documents/Videos"));
}

TEST(AppFolders, MakeRemoveAndIsDirectory) {
    test::TempHome home;
    std::string deep = home.path() + "/a/b/c";
    AppFolders::makeFolder(deep);
    EXPECT_TRUE(AppFolders::isDirectory(deep));
    home.write("a/b/c/file", "x");
    EXPECT_FALSE(AppFolders::isDirectory(deep + "/file"));
    EXPECT_FALSE(AppFolders::isDirectory(home.path() + "/missing"));
    // A missing path and no path at all are both accepted without effect. The last call removes a
    // whole tree, since "a" still holds b/c/file.
    AppFolders::removeIfExists(home.path() + "/missing");
    AppFolders::removeIfExists(std::nullopt);
    AppFolders::removeIfExists(home.path() + "/a");
    EXPECT_FALSE(fs::exists(home.path() + "/a"));
}

TEST(AppFolders, RemoveFileInTakesOnlyPlainFilesOfTheGivenFolders) {
    test::TempHome home;
    const std::string h = home.path();
    const std::string inside = h + "/inside", outside = h + "/outside";
    fs::create_directories(inside + "/sub");
    fs::create_directories(outside);
    home.write("inside/a.png", "a");
    home.write("inside/sub/b.png", "b");
    home.write("outside/c.png", "c");
    fs::create_symlink(outside, inside + "/link-to-folder");
    fs::create_symlink(outside + "/c.png", inside + "/link-to-file");
    log::Capture capture;
    // Echo is off while the table runs, and the capture still collects the lines counted at the
    // end.
    log::setEcho(false);
    // The rows share one tree and run in order: the path through link-to-folder has to be tried
    // before the row that removes that link.
    struct Case {
        std::optional<std::string> path;
        bool removed;
        std::string survivor;  // what must still exist afterwards
    } cases[] = {
        {inside + "/a.png", true, ""},
        {inside + "/sub", false, inside + "/sub/b.png"},                        // a folder
        {inside + "/sub/b.png", false, inside + "/sub/b.png"},                  // deeper than the folder
        {outside + "/c.png", false, outside + "/c.png"},                        // elsewhere
        {inside + "/../outside/c.png", false, outside + "/c.png"},              // climbing out
        {inside + "/link-to-folder/c.png", false, outside + "/c.png"},          // through a link
        {inside + "/link-to-folder", true, outside + "/c.png"},                 // the link only
        {inside + "/link-to-file", true, outside + "/c.png"},                   // the link only
        {inside + "/missing.png", false, ""},
        {std::nullopt, false, ""},
        {std::string(), false, ""},
        {inside, false, inside + "/sub/b.png"},
    };
    for (const auto& c : cases) {
        // The first allowed folder does not exist and the second ends in a slash; neither may stop
        // a match on inside.
        EXPECT_EQ(AppFolders::removeFileIn(c.path, {h + "/elsewhere", inside + "/"}), c.removed) << c.path.value_or("-");
        if (!c.survivor.empty()) {
            EXPECT_TRUE(fs::exists(c.survivor)) << c.path.value_or("-");
        }
    }
    log::setEcho(true);
    // symlink_status looks at the link itself, where a plain exists would follow it to its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(inside + "/link-to-folder")));
    EXPECT_GE(capture.countContaining("not removing"), 5u);
}

TEST(AppFolders, CopyReplacingKeepsTheOnlyCopy) {
    test::TempHome home;
    home.write("pic.png", "picture");
    std::string pic = home.path() + "/pic.png";
    // Source and target are one file here, first by the same path, then by a different spelling,
    // then by a second hard link. Comparing path strings would miss the last two, and truncating
    // the target before reading would empty the source.
    EXPECT_TRUE(AppFolders::copyReplacing(pic, pic));
    EXPECT_TRUE(AppFolders::copyReplacing(pic, home.path() + "/./pic.png"));
    fs::create_hard_link(pic, home.path() + "/link.png");
    EXPECT_TRUE(AppFolders::copyReplacing(pic, home.path() + "/link.png"));
    EXPECT_EQ(test::readFile(pic), "picture");
}

TEST(AppFolders, CopyReplacingReplacesOrKeepsTheOldTarget) {
    test::TempHome home;
    home.write("new.png", "new");
    home.write("target.png", "old");
    std::string target = home.path() + "/target.png";
    ASSERT_TRUE(AppFolders::copyReplacing(home.path() + "/new.png", target));
    EXPECT_EQ(test::readFile(target), "new");

    log::Capture capture;
    // A failed copy must leave the previous target in place, so its text is still "new" from the
    // successful copy above.
    EXPECT_FALSE(AppFolders::copyReplacing(home.path() + "/missing.png", target));
    EXPECT_EQ(capture.countContaining("Cannot copy item at " + home.path() + "/missing.png to " + target + ": "), 1u);
    EXPECT_EQ(test::readFile(target), "new");

    // A source that cannot be read fails the copy; the old target stays.
    if (geteuid() != 0) {
        // Root can read a file of mode 0, so this step only makes sense for an ordinary user.
        home.write("secret.png", "s");
        chmod((home.path() + "/secret.png").c_str(), 0);
        EXPECT_FALSE(AppFolders::copyReplacing(home.path() + "/secret.png", target));
        EXPECT_EQ(test::readFile(target), "new");
    }
    // A target folder that does not exist: nothing is left behind.
    EXPECT_FALSE(AppFolders::copyReplacing(home.path() + "/new.png", home.path() + "/nofolder/x.png"));
    // The failed copies into target.png also worked in this folder, so the scan covers their
    // leftovers too.
    for (const auto& entry : fs::directory_iterator(home.path())) {
        EXPECT_EQ(entry.path().filename().string().find(".velorin-copy"), std::string::npos);
    }
}

TEST(AppFolders, ByteCountTextUnitBoundaries) {
    // Units switch just above powers of 1024, but the number is divided by powers of 1000. So
    // 1048576 is still KB, 1048.576 rounded to 1049, while 1048577 becomes 1.0 MB. KB shows no
    // decimals, MB one and GB two. Only 1 takes the singular "byte", and negative sizes stay in
    // bytes.
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "-5 bytes"},       {0, "0 bytes"},         {1, "1 byte"},          {1023, "1023 bytes"},
        {1024, "1024 bytes"},   {1025, "1 KB"},         {1536, "2 KB"},         {1048576, "1049 KB"},
        {1048577, "1.0 MB"},    {1073741824, "1073.7 MB"}, {1073741825, "1.07 GB"}, {5000000000, "5.00 GB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(AppFolders::byteCountText(size), text) << size;
}

TEST(AppFolders, RevealInFinderChoosesFolderOrFile) {
    test::TempHome home;
    // The script appends each argument on its own line, which is why the searches below expect the
    // method name, a newline and then the URI list.
    home.write("bin/gdbus", "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done >> \"" + home.path() + "/calls\"\n");
    fs::permissions(home.path() + "/bin/gdbus", fs::perms::owner_all);
    desktop::setPrograms({home.path() + "/bin/gdbus", "/bin/false"});
    home.write("media/clip.mp4", "");
    AppFolders::revealInFinder(std::nullopt);
    // The script creates the calls file when it first runs, so its absence shows that no path
    // starts no program.
    EXPECT_FALSE(fs::exists(home.path() + "/calls"));
    AppFolders::revealInFinder(home.path() + "/media");
    AppFolders::revealInFinder(home.path() + "/media/clip.mp4");
    // The program list is process-wide and is reset before the checks, so later tests do not use
    // this script.
    desktop::setPrograms({});
    std::string calls = test::readFile(home.path() + "/calls");
    auto folders = calls.find("ShowFolders\n['file://" + home.path() + "/media']");
    auto items = calls.find("ShowItems\n['file://" + home.path() + "/media/clip.mp4']");
    EXPECT_NE(folders, std::string::npos) << calls;
    EXPECT_NE(items, std::string::npos) << calls;
    EXPECT_LT(folders, items);
}
