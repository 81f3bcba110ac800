// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden names of snapshots being written: which names are theirs, and
// the start's sweep, which removes those nobody holds and nothing else.
#include "home/SnapshotFileNames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/files/AtomicFile.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;

TEST(SnapshotFileNames, OnlyTheHiddenNamesOfSnapshotsAreUnfinished) {
    for (const auto& [name, unfinished] : std::vector<std::pair<std::string, bool>>{
             {".14:03:27.518.png.Ab12xZ", true},
             {".14-03-27.518.jpeg.000000", true},
             {".00:00:00.000.heic.zzzzzz", true},
             {".23:59:59.999.jpg.A1b2C3", true},
             {"14:03:27.518.png", false},           // the snapshot itself
             {".14:03:27.518.png", false},          // no temporary part
             {".14:03:27.518.png.Ab12x", false},    // five characters
             {".14:03:27.518.png.Ab12x-", false},
             {".14:03-27.518.png.Ab12xZ", false},   // separators differ
             {".14:03:27.518.gif.Ab12xZ", false},   // no snapshot format
             {".velorin-abc.part", false},
             {".bashrc.Ab12xZ", false},
         })
        EXPECT_EQ(SnapshotFileNames::isUnfinished(name), unfinished) << name;
}

TEST(SnapshotFileNames, TheSweepRemovesOnlyLeftoversNobodyHolds) {
    test::TempDir dir;
    const std::string folder = dir.path();
    const std::string left = folder + "/.14:03:27.518.png.Ab12xZ", other = folder + "/.14:03:27.518.png.notours",
                      shot = folder + "/14:03:27.518.png";
    for (const auto& path : {left, other, shot}) std::ofstream(path) << "x";
    // A snapshot being written now: its hidden file is held.
    files::AtomicFile writing(folder + "/10:00:00.000.png");
    ASSERT_TRUE(writing.isOpen());
    SnapshotFileNames::removeLeftovers(folder);
    EXPECT_FALSE(fs::exists(left));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_TRUE(fs::exists(writing.temporaryPath())) << "the sweep took a file being written";
    ASSERT_TRUE(writing.write(std::string_view("picture")));
    EXPECT_TRUE(writing.commit());
    EXPECT_TRUE(fs::exists(folder + "/10:00:00.000.png"));
    SnapshotFileNames::removeLeftovers(folder + "/missing");  // nothing to do, no harm
}

}  // namespace
}  // namespace velorin
