// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a folder's file system takes a name: on a local disk any; on a disk
// that refuses ':' (a FUSE file system of the test's) not those, whichever
// error its driver gives, EINVAL as the kernel's vfat and exFAT or EPERM as a
// user-space FAT driver; a folder that is not there is left to the write.
#include "platform/files/FolderNames.h"

#include "tests/platform/files/FilesFixture.h"
#include "tests/support/FuseDisk.h"

namespace velorin::testing {
namespace {

using namespace std::chrono_literals;

class FolderNames : public FilesFixture {};

TEST_F(FolderNames, OnlyANameTheDiskRefusesIsRefusedAndNothingIsLeft) {
    const std::string colon = "14:03:27.518.png", plain = "14-03-27.518.png";
    EXPECT_TRUE(files::folderTakesName(dir.string(), colon, plain));
    EXPECT_TRUE(files::folderTakesName(dir.string(), plain, plain));
    EXPECT_TRUE(files::folderTakesName((dir / "missing").string(), colon, plain));
    EXPECT_EQ(entries(), 0u);

    for (const int refusal : {EINVAL, EPERM}) {
        SCOPED_TRACE(refusal == EINVAL ? "EINVAL" : "EPERM");
        const std::string name = "stick" + std::to_string(refusal);
        test::FuseDisk disk((dir / name).string(), (dir / (name + "-files")).string(),
                            {.refusedCharacters = ":", .nameRefusal = refusal});
        if (!disk.mounted()) GTEST_SKIP() << "no FUSE file system could be mounted (it needs root and /dev/fuse)";
        EXPECT_FALSE(files::folderTakesName(disk.path(), colon, plain));
        EXPECT_TRUE(files::folderTakesName(disk.path(), plain, plain));
        // A folder that takes neither name is no refusal of ':'.
        EXPECT_TRUE(files::folderTakesName(disk.path() + "/missing", colon, plain));
        EXPECT_TRUE(std::filesystem::is_empty(disk.backing()));
    }
}

}  // namespace
}  // namespace velorin::testing
