// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cmath>

#include "core/StringCategory.h"
#include "support/TempHome.h"

using namespace velorin;
using namespace velorin::StringCategory;
namespace fs = std::filesystem;

// Checks the text, version, hash, hex, URL, path and hardware helpers of StringCategory, mostly
// against literal results. The path tests first build a TempHome and then expect the folder
// functions to answer with paths below it. The hardware test writes a fake sys and proc tree into
// such a folder and passes its root in, while the last test asks the real machine. Where a helper
// can refuse its input, EXPECT_FALSE on the result checks for that.
TEST(StringCategory, Containment) {
    EXPECT_FALSE(containsString("", ""));
    // An empty needle is not found in any text, not even in an empty one.
    EXPECT_FALSE(containsString("abc", ""));
    EXPECT_TRUE(containsString("quadrell-camera-pc::me", "camera-pc::"));
    EXPECT_FALSE(containsString("ABC", "b"));
    EXPECT_TRUE(containsString("ABC", "b", caseInsensitiveSearch));
    EXPECT_TRUE(startWithString("abcabc", "abc"));
    EXPECT_FALSE(startWithString("xabc", "abc"));
    // A Range is start and length; the backwards search finds the last match, at 3.
    EXPECT_EQ(rangeOfString("abcabc", "abc", backwardsSearch), (Range{3, 3}));
    EXPECT_FALSE(rangeOfString("xabc", "abc", anchoredSearch));
    EXPECT_EQ(rangeOfStringAtOccurrence("a-a-a", "a", 3), (Range{4, 1}));
    // Occurrences do not overlap: the second "aa" starts at 2, not at 1.
    EXPECT_EQ(rangeOfStringAtOccurrence("aaaa", "aa", 2), (Range{2, 2}));
    EXPECT_FALSE(rangeOfStringAtOccurrence("a-a", "a", 3));
    // Occurrences count from 1, so 0 finds nothing.
    EXPECT_FALSE(rangeOfStringAtOccurrence("a-a", "a", 0));
    EXPECT_TRUE(isNilOrEmpty(std::nullopt));
    EXPECT_TRUE(isNilOrEmpty(std::string()));
    EXPECT_FALSE(isNilOrEmpty(std::string("x")));
}

TEST(StringCategory, VersionComparisons) {
    struct Case {
        const char *a, *b;
        int order;  // a against b
    } cases[] = {{"10.10", "10.9", 1}, {"1.2", "1.2", 0}, {"1.2", "1.10", -1}, {"2", "10", -1},
                 {"1.2.0", "1.2", 1},  {"1.02", "1.2", 0}, {"1.2a", "1.2b", -1}};
    for (const auto& c : cases) {
        // Digit runs compare as numbers: 10.10 is above 10.9 because 10 > 9, and 1.02 equals 1.2.
        // When one text is the start of the other, the longer is greater, as with 1.2.0 and 1.2.
        EXPECT_EQ(compareNumeric(c.a, c.b), c.order) << c.a << " " << c.b;
        // Despite the name, this compares the whole version, not just its first part.
        EXPECT_EQ(isVersionMajor(c.a, c.b), c.order > 0);
        EXPECT_EQ(isVersionMajorEqual(c.a, c.b), c.order >= 0);
        EXPECT_EQ(isVersionLess(c.a, c.b), c.order < 0);
        EXPECT_EQ(isVersionAscendingEqual(c.a, c.b), c.order <= 0);
        EXPECT_EQ(isVersionEqual(c.a, c.b), c.order == 0);
    }
    // With an absent or empty second version each comparison answers false, so a false "less" does
    // not mean "greater or equal".
    for (auto* f : {isVersionAscending, isVersionAscendingEqual, isVersionLess, isVersionLessEqual, isVersionEqual,
                    isVersionMajor, isVersionMajorEqual}) {
        EXPECT_FALSE(f("1.0", std::nullopt));
        EXPECT_FALSE(f("1.0", std::string()));
    }
    EXPECT_TRUE(std::regex_match(sw_getSystemLastNumberString(), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
}

TEST(StringCategory, RunTaskTakesAnArgumentVector) {
    // No shell reads the arguments, so the semicolon and $(x) arrive as plain text.
    EXPECT_EQ(runTask({"echo", "a;b", "$(x)"}), "a;b $(x)\n");
    EXPECT_FALSE(runTask({"printf", "\\377"}));  // not UTF-8
    EXPECT_FALSE(runTask({"/no/such/program"}));
    // A program that outlasts its timeout gives an empty text, unlike one that cannot be started,
    // which gives no value.
    EXPECT_EQ(runTask({"sleep", "5"}, std::chrono::milliseconds(100)), "");
}

TEST(StringCategory, HashesAndIdentifiers) {
    EXPECT_EQ(sha1String("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(sha1("abc").size(), 20u);
    EXPECT_EQ(md5(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(MD5FromData({'a', 'b', 'c'}), "900150983cd24fb0d6963f7d28e17f72");
    std::string guid = generateGUID();
    // The third group starts with 4 for a random GUID, and the fourth with 8, 9, A or B for the
    // variant.
    EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")));
    EXPECT_NE(guid, sw_createGUID());
}

TEST(StringCategory, Hexadecimal) {
    // The odd digit at the end is dropped.
    EXPECT_EQ(hexToBytes("0aFF1"), (std::vector<std::uint8_t>{0x0a, 0xff}));
    const std::uint8_t bytes[] = {0x00, 0xab, 0x10};
    EXPECT_EQ(stringToHex(bytes, 3), "00ab10");
    // Decoding ends at the zero byte, so the 57 ('W') after it is lost.
    EXPECT_EQ(stringFromHexString("48690057"), "Hi");
    // ff cannot occur in UTF-8 and becomes a space.
    EXPECT_EQ(stringFromHexString("48ff69"), "H i");
    EXPECT_EQ(stringFromHexString("0d0a"), "");
    EXPECT_EQ(stringFromHexString("c3a9"), "\xc3\xa9");
    // c3 needs a continuation byte but meets 'b', and 80 continues nothing, so each turns into one
    // space and the length stays 7. The complete sequence e2 9c 93 is kept.
    EXPECT_EQ(replaceNoUtf8({'a', 0xc3, 'b', 0x80, 0xe2, 0x9c, 0x93}),
              (std::vector<std::uint8_t>{'a', ' ', 'b', ' ', 0xe2, 0x9c, 0x93}));
    // e2 announces three bytes and only two are there.
    EXPECT_FALSE(replaceSingleNOUft8({0xe2, 0x9c}, 0, 2));
    EXPECT_TRUE(replaceSingleNOUft8({0xe2, 0x9c, 0x93}, 0, 2));
    EXPECT_EQ(toDataByEncoding("é", TextEncoding::isoLatin1), (std::vector<std::uint8_t>{0xe9}));
    // A character the encoding lacks makes the conversion fail; nothing is put in its place.
    EXPECT_FALSE(toDataByEncoding("é", TextEncoding::ascii));
}

TEST(StringCategory, UrlEncodings) {
    // Leaves '/' and '?' alone but escapes the other separators here; URLEncodedString below
    // escapes '/' too.
    EXPECT_EQ(stringByURLEncode("a b&c=d/e?f:g#h@i+j"), "a%20b%26c%3Dd/e?f%3Ag%23h%40i%2Bj");
    EXPECT_EQ(stringByURLEncode("é"), "%C3%A9");
    EXPECT_EQ(URLEncodedString("a b/c-d_e.f~g^"), "a%20b%2Fc-d_e.f~g%5E");
    // '+' turns into a space, and the cut-off escape "%2" stays as it is.
    EXPECT_EQ(URLDecodedString("a+b%20c%2"), "a b c%2");
    // The text holds two backslashes in each place; a pair gives one slash, just as a single one
    // does below.
    EXPECT_EQ(filePathToMac("C:\\\\a\\\\b"), "C:/a/b");
    EXPECT_EQ(filePathToMac("C:\\a\\b"), "C:/a/b");
    EXPECT_EQ(uti("x.PNG"), "public.png");
    EXPECT_FALSE(uti("noext"));
    EXPECT_EQ(MimeType("mp4"), "video/mp4");
    EXPECT_EQ(MimeType(""), "application/octet-stream");
}

TEST(StringCategory, AesRoundTripWithRandomIv) {
    auto a = AES256EncryptWithKey("secret text", "key");
    auto b = AES256EncryptWithKey("secret text", "key");
    ASSERT_TRUE(a && b);
    // The random IV makes equal text and key encrypt differently each time.
    EXPECT_NE(*a, *b);
    EXPECT_EQ(AES256DecryptWithKey(*a, "key"), "secret text");
    // A wrong key may fail on the padding or, by chance, yield garbage, so the test accepts either
    // and rules out just the original text.
    EXPECT_NE(AES256DecryptWithKey(*a, "other"), std::optional<std::string>("secret text"));
    EXPECT_FALSE(AES256DecryptWithKey("not base64!", "key"));
}

TEST(StringCategory, SizeAndTimeTexts) {
    EXPECT_EQ(getFileSizeString(1023, 2), "1023B");
    EXPECT_EQ(getFileSizeString(1536, 2), "1.50 KB");
    // The step to the next unit comes after the limit: exactly 1048576 bytes are still 1024.0 KB,
    // and one byte more is shown in MB.
    EXPECT_EQ(getFileSizeString(1048576, 1), "1024.0 KB");
    EXPECT_EQ(getFileSizeString(1048577, 3), "1.000 MB");
    // The number is not simply the count of decimals: 4 gives one here, and 9 gives two below.
    EXPECT_EQ(getFileSizeString(3.0 * 1073741824, 4), "3.0 GB");
    EXPECT_EQ(_Rounding(1.23456, 9, "MB"), "1.23 MB");
    EXPECT_EQ(getTimeAutoShowHourString(999), "--");
    // The input is in milliseconds: 61000 is 1 minute and 1 second. Hours appear once there are
    // any, and less than a second shows as "--".
    EXPECT_EQ(getTimeAutoShowHourString(61000), "01:01");
    EXPECT_EQ(getTimeAutoShowHourString(3723000), "01:02:03");
}

TEST(StringCategory, FilesAndPaths) {
    test::TempHome home;
    const std::string h = home.path();
    home.write("f/a.txt", "12345");
    home.write("f/sub/b.txt", "123");
    // The target is relative, so it has to be resolved against the link's own folder.
    fs::create_symlink("a.txt", h + "/f/link");
    EXPECT_EQ(_fileSizeAtPath(h + "/f/a.txt"), 5u);
    // The link's share is asked from the function itself, so the sum holds whichever size it
    // reports for a link.
    EXPECT_EQ(getFolderSize(h + "/f"), 5u + 3u + _fileSizeAtPath(h + "/f/link"));
    EXPECT_EQ(getFolderSize(h + "/none"), 0u);

    EXPECT_EQ(stringByConditionallyResolvingSymlink(h + "/f/link"), h + "/f/a.txt");
    // The conditional form answers only for a link, while stringByResolvingSymlink gives a plain
    // file's path back.
    EXPECT_FALSE(stringByConditionallyResolvingSymlink(h + "/f/a.txt"));
    EXPECT_EQ(stringByResolvingSymlink(h + "/f/a.txt"), h + "/f/a.txt");
    fs::create_directory_symlink(h + "/f", h + "/dirlink");
    // The expected path goes through canonical because the temporary folder may itself lie behind
    // a link.
    EXPECT_EQ(stringByResolvingSymlinksAndAliases(h + "/dirlink/./link"), fs::canonical(h + "/f/a.txt").string());
    EXPECT_FALSE(stringByResolvingSymlinksAndAliases(h + "/dirlink/missing"));
    // A link to itself has to end in a refusal, not in an endless search.
    fs::create_symlink("loop", h + "/loop");
    EXPECT_FALSE(stringByIterativelyResolvingSymlinkOrAlias(h + "/loop"));
    EXPECT_FALSE(stringByConditionallyResolvingAlias(h + "/f/a.txt"));

    EXPECT_EQ(pathAlias(h + "/f/new.txt"), h + "/f/new.txt");
    // A taken name gets its number before the extension; a free one, as above, comes back
    // unchanged.
    EXPECT_EQ(pathAlias(h + "/f/a.txt"), h + "/f/a(1).txt");
    EXPECT_EQ(getFolderPathAlias(h + "/f"), h + "/f(1)");
    // Gets f(1) again because the call before only named the folder. This one creates it, so the
    // order of the two matters.
    EXPECT_EQ(sw_pathByAppendingNoRepeatedPathComponent(h, "f"), h + "/f(1)");
    EXPECT_TRUE(fs::is_directory(h + "/f(1)"));
    EXPECT_EQ(sw_TmpInstallPath(), h + "/.local/share/com.velorin.Velorin/Velorin/tmp/install");
    EXPECT_TRUE(fs::is_directory(sw_TmpInstallPath()));
    std::string exportPath = createExportPath(h);
    // The name carries the time of the call, so its shape is checked instead of a fixed text.
    EXPECT_TRUE(std::regex_match(exportPath.substr(h.size()),
                                 std::regex("/Halvix-Export-\\d{4}-\\d\\d-\\d\\d-\\d\\d-\\d\\d-\\d\\d")));
    EXPECT_TRUE(fs::is_directory(exportPath));

    // The extension keeps its case and is what follows the last dot of the file name. Dots in
    // folder names and the leading dot of a hidden file do not count.
    for (const auto& [path, extension] : std::vector<std::pair<std::string, std::string>>{
             {"/a/clip.mp4", "mp4"}, {"/a/clip.MP4", "MP4"}, {"/a.b/clip", ""}, {"/a/.hidden", ""},
             {"/a/take.1.mov", "mov"}, {"clip.", ""}, {"", ""}})
        EXPECT_EQ(pathExtension(path), extension) << path;
}

TEST(StringCategory, BackupAndUserFolders) {
    test::TempHome home;
    const std::string h = home.path(), data = h + "/.local/share";
    EXPECT_EQ(sw_OxbrinPath(), data + "/Quadrell");
    EXPECT_EQ(sw_backupRecordPath(), data + "/Quadrell/Velorin/Backups/BackupRecord.plist");
    EXPECT_FALSE(fs::exists(data + "/Quadrell"));  // neither is made

    // Without a listable MobileSync backup folder the own folder is made.
    EXPECT_EQ(sw_getBackupFolderPath(), data + "/Oxbrin/Backups");
    EXPECT_TRUE(fs::is_directory(data + "/Oxbrin/Backups"));
    // Once this folder exists it is preferred, even though the own folder was already made.
    fs::create_directories(data + "/MobileSync/Backup");
    EXPECT_EQ(sw_getBackupFolderPath(), data + "/MobileSync/Backup");

    EXPECT_EQ(sw_getLibraryPath(), data);
    EXPECT_EQ(sw_getSystemMusicPath(), h + "/Music");
    EXPECT_EQ(sw_getSystemDesktopPath(), h + "/Desktop");
    EXPECT_EQ(sw_getSystemDocumentPath(), h + "/Documents");
    EXPECT_EQ(sw_getSystemMoviesPath(), h + "/Videos");
    EXPECT_EQ(sw_getSystemDownloadsPath(), h + "/Downloads");
}

TEST(StringCategory, HardwareOverviewFromAFakeMachine) {
    test::TempHome root;
    root.write("sys/class/dmi/id/sys_vendor", "LENOVO\n");
    root.write("sys/class/dmi/id/product_name", "20XW0055GE\n");
    root.write("sys/class/dmi/id/product_version", "ThinkPad X1 Carbon Gen 9\n");
    root.write("sys/class/dmi/id/bios_version", "N32ET75W (1.51 )\n");
    root.write("sys/class/dmi/id/product_serial", "PF2ABCDE\n");
    std::string cpuinfo;
    for (int p = 0; p < 8; ++p) {
        // Core ids run from 0 to 3 twice, so eight processors make four cores, and the one
        // physical id makes one package.
        cpuinfo += "processor\t: " + std::to_string(p) + "\nmodel name\t: 11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz\n"
                   "cpu MHz\t\t: 2803.000\nphysical id\t: 0\ncore id\t\t: " + std::to_string(p % 4) + "\n\n";
    }
    root.write("proc/cpuinfo", cpuinfo);
    // 16082440 kB is about 15.3 GB, which is rounded up to 16.
    root.write("proc/meminfo", "MemTotal:       16082440 kB\nMemFree:         1000 kB\n");

    const nlohmann::json overview = getSPHardwareDataType(root.path());
    // Comparing the whole object also catches extra keys. The values come without the newlines
    // that end the files.
    EXPECT_EQ(overview, nlohmann::json::parse(R"json({
        "_name": "hardware_overview",
        "machine_name": "20XW0055GE",
        "machine_model": "ThinkPad X1 Carbon Gen 9",
        "cpu_type": "11th Gen Intel(R) Core(TM) i7-1165G7 @ 2.80GHz",
        "current_processor_speed": "2.8 GHz",
        "number_processors": 4,
        "packages": 1,
        "physical_memory": "16 GB",
        "boot_rom_version": "N32ET75W (1.51 )",
        "serial_number": "PF2ABCDE"})json"));

    // A machine that tells nothing answers only the name.
    test::TempHome empty;
    EXPECT_EQ(getSPHardwareDataType(empty.path()), nlohmann::json({{"_name", "hardware_overview"}}));
}

TEST(StringCategory, HardwareOverviewOfThisMachine) {
    const nlohmann::json overview = getSPHardwareDataType();
    // Asserted first because reading a missing key of a const json object is undefined.
    ASSERT_TRUE(overview.contains("number_processors"));
    EXPECT_GE(overview["number_processors"].get<int>(), 1);
    ASSERT_TRUE(overview.contains("physical_memory"));
    const long long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    // stoll stops at the space before the unit.
    const long long gb = std::stoll(overview["physical_memory"].get<std::string>());
    EXPECT_EQ(gb, static_cast<long long>(std::ceil(static_cast<double>(pages * pageSize) / (1 << 30))));
}
