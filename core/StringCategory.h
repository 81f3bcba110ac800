// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// String helpers: containment, versions, paths, hashes, hexadecimal, URL
// encoding, file-size and time texts, and running a program.
// "Nothing" answers are std::nullopt.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velorin::StringCategory {

// Search options, as bits.
enum SearchOptions : unsigned {
    caseInsensitiveSearch = 1,
    literalSearch = 2,
    backwardsSearch = 4,
    anchoredSearch = 8,
    numericSearch = 64,
};

using Range = std::pair<std::size_t, std::size_t>;  // location, length

std::optional<Range> rangeOfString(std::string_view s, std::string_view what, unsigned options = 0);
bool containsString(std::string_view s, std::string_view what, unsigned options = 0);
bool contains(std::string_view s, std::string_view what);
bool startWithString(std::string_view s, std::string_view what, unsigned options = 0);
// The n-th occurrence (from 1), each search starting after the previous match.
std::optional<Range> rangeOfStringAtOccurrence(std::string_view s, std::string_view what, long occurrence);

bool isNilOrEmpty(const std::optional<std::string>& s);

// Numeric comparison: runs of digits compare as numbers ("10.10" > "10.9").
// Answers -1, 0 or 1.
int compareNumeric(std::string_view a, std::string_view b);
// Each answers false when the argument is missing or empty.
bool isVersionAscending(std::string_view s, const std::optional<std::string>& other);
bool isVersionAscendingEqual(std::string_view s, const std::optional<std::string>& other);
bool isVersionLess(std::string_view s, const std::optional<std::string>& other);
bool isVersionLessEqual(std::string_view s, const std::optional<std::string>& other);
bool isVersionEqual(std::string_view s, const std::optional<std::string>& other);
bool isVersionMajor(std::string_view s, const std::optional<std::string>& other);
bool isVersionMajorEqual(std::string_view s, const std::optional<std::string>& other);

// The operating-system version as "major.minor.patch" (patch printed when 0).
std::string sw_getSystemLastNumberString();

// Runs the program with its arguments (never through a shell) and answers
// its standard output when it is valid UTF-8; bounded by a time-out.
std::optional<std::string> runTask(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Reachability: a default route exists. No address is looked up or contacted.
bool isInternetAvail();
bool checkSiteAvail(const std::string& host);

// Paths. There are no alias files here: only symbolic links are resolved.
std::optional<std::string> stringByResolvingSymlinksAndAliases(const std::string& path);
std::optional<std::string> stringByIterativelyResolvingSymlinkOrAlias(const std::string& path);
std::string stringByResolvingSymlink(const std::string& path);
std::string stringByResolvingAlias(const std::string& path);
std::optional<std::string> stringByConditionallyResolvingSymlink(const std::string& path);
std::optional<std::string> stringByConditionallyResolvingAlias(const std::string& path);

// Hashes.
std::vector<std::uint8_t> sha1(std::string_view s);
std::string sha1String(std::string_view s);
std::string md5(std::string_view s);
std::string MD5FromData(const std::vector<std::uint8_t>& data);
std::string generateGUID();
std::string sw_createGUID();

// Hexadecimal.
std::vector<std::uint8_t> hexToBytes(std::string_view hex);
std::string stringToHex(const std::uint8_t* bytes, std::size_t length);
std::string stringFromHexString(std::string_view hex);
std::vector<std::uint8_t> replaceNoUtf8(const std::vector<std::uint8_t>& data);
bool replaceSingleNOUft8(const std::vector<std::uint8_t>& data, std::size_t index, std::size_t count);

enum class TextEncoding { utf8, ascii, isoLatin1 };
// Nothing when the text cannot be written in that encoding.
std::optional<std::vector<std::uint8_t>> toDataByEncoding(std::string_view s, TextEncoding encoding);

// AES-256-CBC of the UTF-8 text, Base64 text out (random IV in front).
std::optional<std::string> AES256EncryptWithKey(std::string_view s, std::string_view key);
std::optional<std::string> AES256DecryptWithKey(std::string_view base64, std::string_view key);

// URL encodings.
std::string stringByURLEncode(std::string_view s);
std::string URLEncodedString(std::string_view s);
std::string URLDecodedString(std::string_view s);
std::string filePathToMac(std::string_view s);

// File types by extension.
std::optional<std::string> uti(std::string_view path);
std::string MimeType(std::string_view extension);

// Sizes and times.
std::string getFileSizeString(double bytes, int reserved);
std::string _Rounding(double value, int reserved, std::string_view unit);
std::uint64_t getFolderSize(const std::string& folder);
std::uint64_t _fileSizeAtPath(const std::string& path);
std::string getTimeAutoShowHourString(std::int64_t milliseconds);

// The hardware overview as one JSON object with the keys "_name"
// ("hardware_overview"), "machine_name", "machine_model", "cpu_type",
// "current_processor_speed" ("2.6 GHz"), "number_processors" (cores),
// "packages", "physical_memory" ("16 GB"), "boot_rom_version" and
// "serial_number"; a fact that cannot be read is left out. Read from the DMI
// table and /proc (below `root`, "" for this machine); no program is run.
nlohmann::json getSPHardwareDataType(const std::string& root = "");

// Folders of this application, made when missing.
std::string getAppSupportPath();
std::string getSettingFilePath();
std::string sw_Identifier();
std::string sw_Name();
std::string sw_SupportPath();
std::string sw_CachePath();
std::string sw_TmpPath();
std::string sw_rootResourcePath();
std::string sw_TmpRestorePath();
std::string sw_TmpInstallPath();
// Application Support (the XDG data folder) plus "Quadrell"; not made.
std::string sw_OxbrinPath();
// sw_OxbrinPath() + "/Velorin/Backups/BackupRecord.plist"; not made.
std::string sw_backupRecordPath();
// <data folder>/MobileSync/Backup when that folder can be listed, else
// <data folder>/Oxbrin/Backups; made when missing.
std::string sw_getBackupFolderPath();
// The user folders (XDG user dirs); always a path here.
std::string sw_getLibraryPath();
std::string sw_getSystemMusicPath();
std::string sw_getSystemDesktopPath();
std::string sw_getSystemDocumentPath();
std::string sw_getSystemMoviesPath();
std::string sw_getSystemDownloadsPath();
std::string sw_pathByAppendingPathComponent(const std::string& path, const std::string& component);
// The text after the last "." of the last path component; "" without one and
// for a name that only begins with a dot (".hidden").
std::string pathExtension(std::string_view path);
std::string sw_pathByAppendingNoRepeatedPathComponent(const std::string& path, const std::string& component);
std::string pathAlias(const std::string& path);
std::string getFolderPathAlias(const std::string& path);
std::string createExportPath(const std::string& folder);

}  // namespace velorin::StringCategory
