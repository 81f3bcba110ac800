// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/files/AtomicWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/files/FilesFixture.h"

namespace fs = std::filesystem;
using velorin::files::writeFileAtomically;

namespace {

using ::velorin::testing::fileBytes;
class AtomicWriteTest : public ::velorin::testing::FilesFixture {};

}  // namespace

// A new file, then a replacement with fewer bytes and another mode, then an
// empty one: each time the whole text, the mode asked for, nothing beside it.
TEST_F(AtomicWriteTest, WritesTheWholeFileWithItsModeAndLeavesNothingBeside) {
    const fs::path target = dir / "state.json";
    const struct {
        std::string text;
        mode_t mode;
    } writes[] = {{"{\"a\": 1}\n", 0644}, {"{}", 0600}, {"", 0640}};
    for (const auto& w : writes) {
        SCOPED_TRACE(w.text);
        std::string error;
        ASSERT_TRUE(writeFileAtomically(target.string(), w.text, w.mode, &error)) << error;
        EXPECT_EQ(fileBytes(target), w.text);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, w.mode);
        EXPECT_EQ(entries(), 1u);
    }
}

// A link planted at the name is replaced by the file; what it pointed at
// stays as it was.
TEST_F(AtomicWriteTest, ALinkAtTheNameIsReplacedNotFollowed) {
    const fs::path elsewhere = dir / "elsewhere";
    std::ofstream(elsewhere) << "keep";
    const fs::path target = dir / "config";
    fs::create_symlink(elsewhere, target);
    ASSERT_TRUE(writeFileAtomically(target.string(), std::string_view("new")));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(fileBytes(target), "new");
    EXPECT_EQ(fileBytes(elsewhere), "keep");
}

// A folder that does not exist, or a folder where the file should be: false
// with a reason, the old state kept, no temporary file left.
TEST_F(AtomicWriteTest, FailuresSayWhyAndLeaveTheFolderAsItWas) {
    std::string error;
    EXPECT_FALSE(writeFileAtomically((dir / "missing" / "x").string(), std::string_view("x"), 0644, &error));
    EXPECT_FALSE(error.empty());
    fs::create_directories(dir / "taken" / "inside");
    error.clear();
    EXPECT_FALSE(writeFileAtomically((dir / "taken").string(), std::string_view("x"), 0644, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(fs::is_directory(dir / "taken" / "inside"));
    EXPECT_EQ(entries(), 1u);
}
