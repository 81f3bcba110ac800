// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden files movies are written under where a disk makes no unnamed
// files: which names are theirs, and the sweep that removes what nobody
// writes any more and nothing else.
#include "platform/avfoundation/HiddenFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/MediaProbe.h"

namespace velorin::avfoundation {
namespace {

namespace fs = std::filesystem;

TEST(HiddenFile, ItsNamesAreOnlyTheRecordersOwn) {
    const std::pair<const char*, bool> cases[] = {
        {".velorin-a1b2c3d4e5.part", true}, {".velorin-x.part", true},   {".velorin-.part", false},
        {"velorin-a1b2c3d4e5.part", false}, {".velorin-a1.part2", false}, {".velorin-a1.PART", false},
        {".velorin-a1.part.mp4", false},    {"20250101120000.mp4", false},
    };
    for (const auto& [name, hidden] : cases) EXPECT_EQ(HiddenFile::isHiddenName(name), hidden) << name;
}

TEST(HiddenFile, ASweepRemovesWhatNobodyWritesAndNothingElse) {
    test::TempDir dir;
    const std::string folder = dir.path();
    // A writer that lives holds its file's lock (its open sweeps the folder
    // first, so it comes before the leftovers).
    HiddenFile live;
    const int fd = live.open(folder);
    ASSERT_GE(fd, 0);
    std::ofstream(folder + "/movie.mp4") << "a movie";
    std::ofstream(folder + "/.velorin-emptyleft.part");           // a writer killed at once
    std::ofstream(folder + "/.velorin-playsleft.part") << "part";  // one whose removal failed
    fs::create_hard_link(folder + "/movie.mp4", folder + "/.velorin-secondname.part");
    fs::create_directory(folder + "/.velorin-folder.part");
    fs::create_symlink(folder + "/movie.mp4", folder + "/.velorin-link.part");
    std::ofstream(folder + "/.hidden") << "someone else's";
    const auto hiddenNames = [&] {
        std::vector<std::string> names;
        for (const auto& name : dir.files())
            if (HiddenFile::isHiddenName(name)) names.push_back(name);
        return names;
    };
    ASSERT_EQ(hiddenNames().size(), 6u);

    HiddenFile::removeLeftovers(folder);
    const auto names = dir.files();
    EXPECT_EQ(names.size(), 5u) << testing::PrintToString(names);
    for (const char* kept : {"movie.mp4", ".velorin-folder.part", ".velorin-link.part", ".hidden"})
        EXPECT_TRUE(fs::exists(fs::symlink_status(folder + "/" + kept))) << kept;
    std::ifstream movie(folder + "/movie.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(movie), {}), "a movie");

    // Once the writer is done the name is its own; a sweep keeps it.
    ASSERT_TRUE(live.rename((folder + "/next.mp4").c_str()));
    EXPECT_FALSE(live.hidden());
    ::close(fd);
    HiddenFile::removeLeftovers(folder);
    EXPECT_TRUE(fs::exists(folder + "/next.mp4"));
    EXPECT_EQ(hiddenNames(), (std::vector<std::string>{".velorin-folder.part", ".velorin-link.part"}));
}

TEST(HiddenFile, ANameThatIsTakenIsNeverReplaced) {
    test::TempDir dir;
    std::ofstream(dir.path() + "/taken.mp4") << "kept";
    HiddenFile file;
    const int fd = file.open(dir.path());
    ASSERT_GE(fd, 0);
    errno = 0;
    EXPECT_FALSE(file.rename((dir.path() + "/taken.mp4").c_str()));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(file.hidden());
    file.remove();
    ::close(fd);
    EXPECT_EQ(dir.files(), std::vector<std::string>{"taken.mp4"});
}

}  // namespace
}  // namespace velorin::avfoundation
