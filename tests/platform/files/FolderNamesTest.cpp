// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a folder's file system takes a name: on a local disk any, on a disk
// that refuses ':' as vfat and exFAT do (a FUSE file system of the test's)
// not those, and a folder that is not there is left to the write to report.
#include "platform/files/FolderNames.h"

#include "tests/platform/files/FilesFixture.h"
#include "tests/support/FuseDisk.h"

namespace velorin::testing {
namespace {

using namespace std::chrono_literals;

class FolderNames : public FilesFixture {};

TEST_F(FolderNames, OnlyANameTheDiskRefusesIsRefusedAndNothingIsLeft) {
    EXPECT_TRUE(files::folderTakesName(dir.string(), "14:03:27.518.png"));
    EXPECT_TRUE(files::folderTakesName(dir.string(), "14-03-27.518.png"));
    EXPECT_TRUE(files::folderTakesName((dir / "missing").string(), "14:03:27.518.png"));
    EXPECT_EQ(entries(), 0u);

    test::FuseDisk disk((dir / "stick").string(), (dir / "stick-files").string(), {.refusedCharacters = ":"});
    if (!disk.mounted()) GTEST_SKIP() << "no FUSE file system could be mounted (it needs root and /dev/fuse)";
    EXPECT_FALSE(files::folderTakesName(disk.path(), "14:03:27.518.png"));
    EXPECT_TRUE(files::folderTakesName(disk.path(), "14-03-27.518.png"));
    EXPECT_TRUE(std::filesystem::is_empty(disk.backing()));
}

}  // namespace
}  // namespace velorin::testing
