// SPDX-License-Identifier: GPL-3.0-or-later
// A file streamed in pieces through its descriptor and its writes, dropped
// uncommitted, or refused at commit; and a folder swapped in whole.
#include "platform/files/AtomicFile.h"
#include "platform/files/AtomicFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/files/FilesFixture.h"

namespace fs = std::filesystem;
using velorin::files::AtomicFile;
using velorin::files::AtomicFolder;

namespace {

using ::velorin::testing::fileBytes;
class AtomicFileTest : public ::velorin::testing::FilesFixture {};

}  // namespace

// Pieces through write() and through the descriptor arrive in order; until
// the commit the old file is what a reader sees.
TEST_F(AtomicFileTest, StreamedPiecesReplaceTheOldFileOnlyAtCommit) {
    const fs::path target = dir / "movie.mp4";
    std::ofstream(target) << "old";
    AtomicFile file(target.string());
    ASSERT_TRUE(file.isOpen()) << file.error();
    ASSERT_TRUE(file.write(std::string_view("first ")));
    ASSERT_EQ(::write(file.fd(), "second ", 7), 7);
    ASSERT_TRUE(file.write(std::string_view("third")));
    EXPECT_EQ(fileBytes(target), "old");
    EXPECT_EQ(fileBytes(file.temporaryPath()), "first second third");
    ASSERT_TRUE(file.commit(0600)) << file.error();
    EXPECT_EQ(fileBytes(target), "first second third");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(entries(), 1u);
    EXPECT_FALSE(file.commit());  // once only
}

// Dropped before its commit, or refused at it (a folder holds the name): the
// target is as it was and no temporary file is left.
TEST_F(AtomicFileTest, ADroppedOrRefusedFileLeavesTheTargetAndNothingBeside) {
    const fs::path target = dir / "state.json";
    std::ofstream(target) << "kept";
    {
        AtomicFile file(target.string());
        ASSERT_TRUE(file.write(std::string_view("lost")));
    }
    EXPECT_EQ(fileBytes(target), "kept");
    EXPECT_EQ(entries(), 1u);

    fs::create_directories(dir / "taken" / "inside");
    AtomicFile refused((dir / "taken").string());
    ASSERT_TRUE(refused.write(std::string_view("x")));
    EXPECT_FALSE(refused.commit());
    EXPECT_NE(refused.error().find("cannot replace"), std::string::npos) << refused.error();
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(entries(), 2u);

    AtomicFile nowhere((dir / "missing" / "x").string());
    EXPECT_FALSE(nowhere.isOpen());
    EXPECT_FALSE(nowhere.write(std::string_view("x")));
    EXPECT_FALSE(nowhere.error().empty());
}

// A folder goes in whole: new, over an older folder (whose files go), and
// over a file; a folder dropped uncommitted leaves the target as it was.
TEST_F(AtomicFileTest, AFolderIsSwappedInWholeAndADroppedOneLeavesNothing) {
    const fs::path target = dir / "Resources";
    const auto fill = [](const AtomicFolder& folder, const std::string& name) {
        std::ofstream(fs::path(folder.temporaryPath()) / name) << name;
    };
    {
        AtomicFolder folder(target.string());
        ASSERT_TRUE(folder.isOpen()) << folder.error();
        fill(folder, "first");
        ASSERT_TRUE(folder.commit()) << folder.error();
    }
    EXPECT_EQ(fileBytes(target / "first"), "first");
    {
        AtomicFolder folder(target.string());
        fill(folder, "second");
        EXPECT_FALSE(fs::exists(target / "second"));
        ASSERT_TRUE(folder.commit()) << folder.error();
    }
    EXPECT_EQ(fileBytes(target / "second"), "second");
    EXPECT_FALSE(fs::exists(target / "first"));
    EXPECT_EQ(entries(), 1u);
    {
        AtomicFolder folder(target.string());
        fill(folder, "dropped");
    }
    EXPECT_TRUE(fs::exists(target / "second"));
    EXPECT_EQ(entries(), 1u);

    const fs::path file = dir / "was-a-file";
    std::ofstream(file) << "file";
    AtomicFolder overFile(file.string());
    fill(overFile, "inside");
    ASSERT_TRUE(overFile.commit()) << overFile.error();
    EXPECT_EQ(fileBytes(file / "inside"), "inside");
    EXPECT_EQ(entries(), 2u);
}
