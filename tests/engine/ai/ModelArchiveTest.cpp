// SPDX-License-Identifier: GPL-3.0-or-later
// Unpacking model archives: fresh folders, the password, and entries that
// try to leave the folder.

#include <gtest/gtest.h>
#include <zip.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/ai/MLP.h"
#include "platform/log/Log.h"
#include "support/TempHome.h"

namespace velorin {
namespace {

namespace fs = std::filesystem;
// Builds password-protected zip archives on the spot and checks what MLP::unpack makes of them.
// The fixture gives each test a temporary home with a resources folder, which VELORIN_RESOURCES
// points to and whose Info.json holds the password. The tests write Model.zip there, unpack it by
// name, then inspect the returned folder or the files left in the home. The parameterized suite
// reuses that fixture, adding one entry that must be refused to an otherwise good archive.
constexpr const char* kPassword = "Test-Pass-16char";

struct Entry {
    std::string name;
    // The link's target for a symlink; ignored when the name ends in '/'.
    std::string data;
    bool symlink = false;
};

void writeZip(const std::string& path, const std::vector<Entry>& entries, const char* password) {
    int status = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &status);
    ASSERT_TRUE(zip);
    for (const auto& e : entries) {
        zip_int64_t index;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(zip, e.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            // The final 0 leaves the bytes with the caller, and libzip reads them only in
            // zip_close, so the entries must live until then.
            zip_source_t* source = zip_source_buffer(zip, e.data.data(), e.data.size(), 0);
            index = zip_file_add(zip, e.name.c_str(), source, ZIP_FL_ENC_RAW);
            ASSERT_GE(index, 0) << zip_strerror(zip);
            ASSERT_EQ(zip_file_set_encryption(zip, index, ZIP_EM_AES_256, password), 0);
        }
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(zip);
        if (e.symlink) {
            // The Unix mode sits in the upper 16 bits: S_IFLNK | 0777 is 0xA1FF, stored as
            // 0xA1FF0000.
            ASSERT_EQ(zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16), 0);
        }
    }
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

class ModelArchive : public ::testing::Test {
protected:
    void SetUp() override {
        resources = home.path() + "/resources";
        fs::create_directories(resources);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test unpacks anything.
        std::ofstream(resources + "/Info.json") << R"({"MLModelArchivePassword": ")" << kPassword << R"("})";
        // Copied into a string, because setenv may invalidate the pointer getenv returned.
        saved = std::getenv("VELORIN_RESOURCES") ? std::getenv("VELORIN_RESOURCES") : "";
        setenv("VELORIN_RESOURCES", resources.c_str(), 1);
    }
    void TearDown() override { setenv("VELORIN_RESOURCES", saved.c_str(), 1); }

    // Everything below the home folder except the resources.
    std::vector<std::string> filesOutsideResources() const {
        std::vector<std::string> found;
        for (const auto& p : fs::recursive_directory_iterator(home.path()))
            if (p.path().string().rfind(resources, 0) != 0 && !p.is_directory()) found.push_back(p.path().string());
        return found;
    }

    test::TempHome home;
    std::string resources;
    std::string saved;
};

TEST_F(ModelArchive, UnpacksIntoAFreshPrivateFolderEachTime) {
    writeZip(resources + "/Model.zip", {{"model.json", "{}"}, {"sub/", ""}, {"sub/weights.bin", "0123"}}, kPassword);
    auto first = MLP::unpack("Model");
    auto second = MLP::unpack("Model");
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(fs::path(*first).parent_path(), fs::path(home.path()) / ".cache");
    struct stat st {};
    ASSERT_EQ(::stat(first->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::ifstream in(*first + "/sub/weights.bin");
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "0123");
}

TEST_F(ModelArchive, AMissingArchiveOrWrongPasswordGivesNoFolder) {
    EXPECT_FALSE(MLP::unpack("Absent"));
    // Info.json still holds kPassword, so this archive is found but does not decrypt.
    writeZip(resources + "/Model.zip", {{"model.json", std::string(4096, 'x')}}, "another-password");
    EXPECT_FALSE(MLP::unpack("Model"));
    // The half-filled folder is gone again.
    EXPECT_TRUE(filesOutsideResources().empty());
}

struct UnsafeCase {
    // Also becomes the test name's suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    Entry entry;
};

void PrintTo(const UnsafeCase& c, std::ostream* out) { *out << c.label; }

class UnsafeEntry : public ModelArchive, public ::testing::WithParamInterface<UnsafeCase> {};

TEST_P(UnsafeEntry, RefusesTheArchiveAndWritesNothingOutside) {
    const fs::path outside = fs::path(home.path()) / "x";
    writeZip(resources + "/Model.zip", {{"model.json", "{}"}, GetParam().entry}, kPassword);
    log::Capture capture;
    EXPECT_FALSE(MLP::unpack("Model"));
    // symlink_status does not follow links, so even a dangling link here would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(outside)));
    EXPECT_FALSE(fs::exists(fs::symlink_status("/tmp/velorin-zip-escape")));
    // Catches what the two fixed paths miss: "../x" from a folder in .cache would land in
    // .cache/x, not in the home itself.
    EXPECT_TRUE(filesOutsideResources().empty());
    // Ties the refusal to the entry rather than, say, the password, and allows one message per
    // archive.
    EXPECT_EQ(capture.countContaining("unsafe entry"), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, UnsafeEntry,
    ::testing::Values(UnsafeCase{"parent", {"../x", "escaped"}},
                      UnsafeCase{"nestedParent", {"sub/../../x", "escaped"}},
                      UnsafeCase{"absolute", {"/tmp/velorin-zip-escape", "escaped"}},
                      UnsafeCase{"symlink", {"link", "../../x", true}},
                      UnsafeCase{"dotOnly", {"./", ""}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace velorin
