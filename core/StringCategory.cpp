// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StringCategory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/DataCategory.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/Folders.h"
#include "platform/http/PercentEncoding.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "platform/sysinfo/Hardware.h"
#include "platform/sysinfo/SysInfo.h"

namespace velorin::StringCategory {
namespace fs = std::filesystem;
namespace {

// Text helpers used across the program: searching, version comparison, digests, hex, encodings,
// file types, size and time formatting, and paths. Most are free functions without shared state
// that report failure as an empty optional, an empty string or a fallback value. The small helpers
// in the unnamed namespace carry the common rules: isValidUtf8 guards text made from foreign
// bytes, and exists decides when a name is taken. The application folder functions build on one
// another and create directories as they go, so asking for a path also touches the disk.
char fold(char c, bool caseless) {
    return caseless ? static_cast<char>(std::tolower(static_cast<unsigned char>(c))) : c;
}

bool matchesAt(std::string_view s, std::string_view what, std::size_t at, bool caseless) {
    // Checked before any byte is read, so a position too near the end is a plain mismatch.
    if (at + what.size() > s.size()) return false;
    for (std::size_t i = 0; i < what.size(); ++i) {
        if (fold(s[at + i], caseless) != fold(what[i], caseless)) return false;
    }
    return true;
}

// Checks the lead byte's length class, then that the right number of continuation bytes follows. A
// sequence cut off by the end of the text fails, and callers rely on that to read the second byte
// without a bounds check.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        // 0xC0 and 0xC1 could only encode values below 0x80, which already have a one-byte form.
        if (n == 2 && c < 0xC2) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// Two lower-case digits per byte, high half first: 0x4A gives "4a".
std::string hexOf(const unsigned char* bytes, std::size_t length) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < length; ++i) {
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    return out;
}

std::string digestHex(const EVP_MD* md, const void* data, std::size_t length) {
    // Sized for the largest digest; n then tells how many bytes this one filled, so MD5's 16 bytes
    // become 32 digits.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data, length, out, &n, md, nullptr);
    return hexOf(out, n);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool exists(const std::string& path) {
    std::error_code ec;
    // Looks at the entry itself without following links, so a link whose target is gone still
    // counts as taken when a free name is sought.
    return fs::exists(fs::symlink_status(path, ec));
}

// Without a version to compare against there is no order. Every isVersion function then answers
// false, so a false from isVersionLess does not imply a true from isVersionMajorEqual.
std::optional<int> compareVersion(std::string_view s, const std::optional<std::string>& other) {
    if (!other || other->empty()) return std::nullopt;
    return compareNumeric(s, *other);
}

}  // namespace

std::optional<Range> rangeOfString(std::string_view s, std::string_view what, unsigned options) {
    // An empty search text is never found. The size test must also come before the subtraction
    // below, which would wrap around for a longer search text.
    if (what.empty() || what.size() > s.size()) return std::nullopt;
    bool caseless = options & caseInsensitiveSearch;
    std::size_t last = s.size() - what.size();
    if (options & anchoredSearch) {
        // An anchored search tries one position only: the start, or with backwardsSearch the place
        // where the text would end exactly at the end of s.
        std::size_t at = (options & backwardsSearch) ? last : 0;
        if (matchesAt(s, what, at, caseless)) return Range{at, what.size()};
        return std::nullopt;
    }
    if (options & backwardsSearch) {
        // Counts down without going below zero: the test happens before the decrement, so the body
        // sees last first and 0 last. Searching "abcab" backwards for "ab" finds 3.
        for (std::size_t at = last + 1; at-- > 0;) {
            if (matchesAt(s, what, at, caseless)) return Range{at, what.size()};
        }
        return std::nullopt;
    }
    for (std::size_t at = 0; at <= last; ++at) {
        if (matchesAt(s, what, at, caseless)) return Range{at, what.size()};
    }
    return std::nullopt;
}

bool containsString(std::string_view s, std::string_view what, unsigned options) {
    return rangeOfString(s, what, options).has_value();
}

bool contains(std::string_view s, std::string_view what) { return containsString(s, what); }

bool startWithString(std::string_view s, std::string_view what, unsigned options) {
    auto r = rangeOfString(s, what, options);
    // The first match has to sit at 0. Without anchoredSearch a miss at the start goes on scanning
    // the rest before the answer is false.
    return r && r->first == 0;
}

// Occurrences are counted from 1; zero and negative numbers find nothing.
std::optional<Range> rangeOfStringAtOccurrence(std::string_view s, std::string_view what, long occurrence) {
    if (occurrence < 1 || what.empty()) return std::nullopt;
    std::size_t from = 0;
    for (long n = 1;; ++n) {
        auto at = s.find(what, from);
        if (at == std::string_view::npos) return std::nullopt;
        if (n == occurrence) return Range{at, what.size()};
        // Continues after the whole match, so matches do not overlap: in "aaaa" the second "aa" is
        // at 2, not 1.
        from = at + what.size();
    }
}

bool isNilOrEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }

// Compares runs of digits by value and everything else byte by byte, returning -1, 0 or 1. So
// "1.10" comes after "1.9", and "1.02" equals "1.2".
int compareNumeric(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        bool da = std::isdigit(static_cast<unsigned char>(a[i])), db = std::isdigit(static_cast<unsigned char>(b[j]));
        if (da && db) {
            std::size_t ei = i, ej = j;
            while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
            while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
            std::string_view na = a.substr(i, ei - i), nb = b.substr(j, ej - j);
            while (na.size() > 1 && na[0] == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb[0] == '0') nb.remove_prefix(1);
            // With leading zeros gone, the longer run is the larger number, and runs of equal
            // length compare correctly as text. No conversion to an integer takes place, so very
            // long runs cannot overflow.
            if (na.size() != nb.size()) return na.size() < nb.size() ? -1 : 1;
            if (int c = na.compare(nb); c != 0) return c < 0 ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    // One side ran out first and counts as smaller: "1.2" comes before "1.2.0", even though the
    // extra part is zero.
    if (i == a.size() && j == b.size()) return 0;
    return i == a.size() ? -1 : 1;
}

bool isVersionAscending(std::string_view s, const std::optional<std::string>& o) {
    auto c = compareVersion(s, o);
    return c && *c < 0;
}
bool isVersionAscendingEqual(std::string_view s, const std::optional<std::string>& o) {
    auto c = compareVersion(s, o);
    return c && *c <= 0;
}
bool isVersionLess(std::string_view s, const std::optional<std::string>& o) { return isVersionAscending(s, o); }
bool isVersionLessEqual(std::string_view s, const std::optional<std::string>& o) {
    return isVersionAscendingEqual(s, o);
}
bool isVersionEqual(std::string_view s, const std::optional<std::string>& o) {
    auto c = compareVersion(s, o);
    return c && *c == 0;
}
bool isVersionMajor(std::string_view s, const std::optional<std::string>& o) {
    auto c = compareVersion(s, o);
    return c && *c > 0;
}
bool isVersionMajorEqual(std::string_view s, const std::optional<std::string>& o) {
    auto c = compareVersion(s, o);
    return c && *c >= 0;
}

std::string sw_getSystemLastNumberString() {
    auto v = sysinfo::osVersion();
    char text[64];
    std::snprintf(text, sizeof text, "%ld.%ld.%ld", v.major, v.minor, v.patch);
    return text;
}

// Gives the collected output only if the process started and wrote valid UTF-8. The exit status is
// not consulted here, so text from a command that reported failure is returned too.
std::optional<std::string> runTask(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
    process::Options options;
    options.timeout = timeout;
    auto result = process::run(argv, options);
    if (!result.started || !isValidUtf8(result.out)) return std::nullopt;
    return result.out;
}

bool isInternetAvail() { return checkSiteAvail("default route"); }

// The argument has no influence: the answer is whether sysinfo finds the network reachable, which
// is why isInternetAvail can pass a mere label.
bool checkSiteAvail(const std::string&) {
    int flags = sysinfo::networkReachable() ? 2 : 0;
    log::info("flag " + std::to_string(flags));
    return flags == 2 || flags == 3;
}

// Walks an absolute path from the root and resolves each part before the next is appended, so
// links in the middle of the path are followed as well. One missing part makes the whole result
// empty.
std::optional<std::string> stringByResolvingSymlinksAndAliases(const std::string& path) {
    fs::path p = fs::path(path).lexically_normal();
    // A relative path is only tidied up; no disk access happens and no link is followed.
    if (!p.is_absolute()) return p.string();
    fs::path built = "/";
    for (const auto& part : p.relative_path()) {
        auto resolved = stringByIterativelyResolvingSymlinkOrAlias((built / part).string());
        if (!resolved) return std::nullopt;
        // Later parts are looked up below the resolved place, not below the link's own name.
        built = *resolved;
    }
    std::string out = built.string();
    return out;
}

// Follows a chain one link at a time until it reaches something that is not a link. With a
// pointing to b and b to the file c, the third round returns c.
std::optional<std::string> stringByIterativelyResolvingSymlinkOrAlias(const std::string& path) {
    std::string current = path;
    for (int step = 0; step < 40; ++step) {
        std::error_code ec;
        auto st = fs::symlink_status(current, ec);
        // The entry itself is examined here, so a link with a missing target fails one round
        // later, when that target is looked up.
        if (ec || !fs::exists(st)) return std::nullopt;
        if (!fs::is_symlink(st)) return current;
        auto next = stringByConditionallyResolvingSymlink(current);
        if (!next) return std::nullopt;
        current = *next;
    }
    return std::nullopt;  // a loop of links
}

// Takes a single step: the result may be another link. A path that is not a link, or cannot be
// read, comes back unchanged.
std::string stringByResolvingSymlink(const std::string& path) {
    return stringByConditionallyResolvingSymlink(path).value_or(path);
}

std::string stringByResolvingAlias(const std::string& path) { return path; }

// Reads one link without checking that its target exists; empty means the path is no link or could
// not be read.
std::optional<std::string> stringByConditionallyResolvingSymlink(const std::string& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return std::nullopt;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return std::nullopt;
    // A relative target counts from the folder holding the link, not from the working directory:
    // "/a/l" pointing to "../b" becomes "/b".
    if (target.is_relative()) target = fs::path(path).parent_path() / target;
    return target.lexically_normal().string();
}

std::optional<std::string> stringByConditionallyResolvingAlias(const std::string&) { return std::nullopt; }

std::vector<std::uint8_t> sha1(std::string_view s) { return DataCategory::sha1(DataCategory::fromText(s)); }
std::string sha1String(std::string_view s) { return digestHex(EVP_sha1(), s.data(), s.size()); }
std::string md5(std::string_view s) { return digestHex(EVP_md5(), s.data(), s.size()); }
std::string MD5FromData(const std::vector<std::uint8_t>& data) { return digestHex(EVP_md5(), data.data(), data.size()); }

// Makes a random version 4 UUID in upper case, or an empty string when the random generator fails.
std::string generateGUID() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return {};
    // Puts the version number 4 in the upper half of byte 6, so 0xF3 becomes 0x43. The next line
    // sets the top two bits of byte 8 to binary 10, so its first digit is 8, 9, A or B.
    b[6] = (b[6] & 0x0F) | 0x40;
    b[8] = (b[8] & 0x3F) | 0x80;
    // 32 digits, four hyphens and the terminating zero.
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0],
                  b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

std::string sw_createGUID() { return generateGUID(); }

// Reads pairs of digits in either case and stops at the first pair that is not hex, keeping what
// came before: "41zz42" gives the single byte 0x41. A last odd digit is dropped.
std::vector<std::uint8_t> hexToBytes(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        int hi = hexValue(hex[i]), lo = hexValue(hex[i + 1]);
        if (hi < 0 || lo < 0) break;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::string stringToHex(const std::uint8_t* bytes, std::size_t length) { return hexOf(bytes, length); }

std::string stringFromHexString(std::string_view hex) {
    auto bytes = hexToBytes(hex);
    // Text ends at the first zero byte, as in a C string; whatever follows it is discarded before
    // the clean-up.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == 0) {
            bytes.resize(i);
            break;
        }
    }
    auto clean = replaceNoUtf8(bytes);
    std::string text(clean.begin(), clean.end());
    // Still needed after the clean-up: replaceNoUtf8 lets five- and six-byte sequences and the
    // leads 0xC0 and 0xC1 pass, while isValidUtf8 refuses them.
    if (!isValidUtf8(text)) return {};
    log::debug("stringFromHexString: " + text);
    // A result that is just one blank or line break counts as no text. Longer runs, such as two
    // spaces, are kept.
    if (text == "\n" || text == "\r" || text == "\t" || text == "\r\n" || text == " ") return {};
    return text;
}

// Returns a copy of the same length in which each byte that does not belong to a well-formed
// sequence is a space.
std::vector<std::uint8_t> replaceNoUtf8(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out = data;
    std::size_t i = 0;
    while (i < out.size()) {
        std::uint8_t c = out[i];
        // Length announced by the lead byte, up to the old six-byte forms; 0 marks a stray
        // continuation byte. 0xFE and 0xFF land in the five-byte case here and are turned away by
        // the separate test below.
        std::size_t n = c < 0x80 ? 1 : c >= 0xFC && c <= 0xFD ? 6 : c >= 0xF8 ? 5 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3
                                  : c >= 0xC0 ? 2 : 0;
        if (n == 1) {
            ++i;
        } else if (n > 1 && n <= 6 && c < 0xFE && replaceSingleNOUft8(out, i, n - 1)) {
            i += n;
        } else {
            // Only the lead byte is replaced, and the bytes after it are judged afresh: 0xC3
            // followed by "A" becomes a space and "A".
            out[i] = 0x20;
            ++i;
        }
    }
    return out;
}

// Replaces nothing itself: it tells whether count continuation bytes, 0x80 to 0xBF, follow the
// lead at index. A sequence that runs past the end is refused.
bool replaceSingleNOUft8(const std::vector<std::uint8_t>& data, std::size_t index, std::size_t count) {
    if (index + count >= data.size()) return false;
    for (std::size_t k = 1; k <= count; ++k) {
        if (data[index + k] < 0x80 || data[index + k] > 0xBF) return false;
    }
    return true;
}

// Converts valid UTF-8 to the wanted encoding, or gives nothing if one character does not fit;
// there is no substitute character.
std::optional<std::vector<std::uint8_t>> toDataByEncoding(std::string_view s, TextEncoding encoding) {
    if (!isValidUtf8(s)) return std::nullopt;
    std::vector<std::uint8_t> out;
    if (encoding == TextEncoding::utf8) return DataCategory::fromText(s);
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        unsigned code;
        if (c < 0x80) {
            code = c;
            i += 1;
        } else if ((c >> 5) == 6) {
            // Five bits of the lead and six of the next byte form the code: 0xC3 0xA9 gives 0xE9.
            // The second byte is known to exist because the text was validated first. Longer
            // sequences encode 0x800 and up, beyond both limits, and are refused below.
            code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
            i += 2;
        } else {
            return std::nullopt;
        }
        if (code > (encoding == TextEncoding::ascii ? 0x7Fu : 0xFFu)) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(code));
    }
    return out;
}

// Encrypts the text's bytes and returns them as base64, so the result can be stored as text;
// AES256DecryptWithKey takes that form back.
std::optional<std::string> AES256EncryptWithKey(std::string_view s, std::string_view key) {
    auto data = DataCategory::AES256EncryptWithKey(DataCategory::fromText(s), key);
    if (!data) return std::nullopt;
    return DataCategory::base64String(*data);
}

std::optional<std::string> AES256DecryptWithKey(std::string_view base64, std::string_view key) {
    auto data = DataCategory::dataWithBase64String(base64);
    if (!data) return std::nullopt;
    auto plain = DataCategory::AES256DecryptWithKey(*data, key);
    if (!plain) return std::nullopt;
    std::string text(plain->begin(), plain->end());
    // Decrypted bytes need not be text, for example after using a wrong key, so anything but valid
    // UTF-8 is reported as failure.
    if (!isValidUtf8(text)) return std::nullopt;
    return text;
}

std::string stringByURLEncode(std::string_view s) {
    // The query characters without the delimiters ":#[]@" and "!$&'()*+,;=".
    return http::percentEncode(s, "/?");
}

std::string URLEncodedString(std::string_view s) {
    return http::percentEncodeOnly(s, "?!@#$^&%*+,:;='\"`<>()[]{}/\\| ");
}

// Makes one pass and does not look again at what it decoded: "%2B" becomes a plus sign and stays
// one, while a literal plus becomes a space. A percent sign without two hex digits after it is
// copied as it is, so "100%" survives.
std::string URLDecodedString(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string filePathToMac(std::string_view s) {
    std::string out(s);
    // If a doubled backslash occurs anywhere, the path is taken as escaped and only pairs turn
    // into slashes; otherwise each single backslash does.
    std::string_view from = out.find("\\\\") != std::string::npos ? "\\\\" : "\\";
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + 1)) {
        out.replace(at, from.size(), "/");
    }
    return out;
}

namespace {
struct FileType {
    const char* uti;
    const char* mime;
};
// Keys are lower case without a dot, so callers normalise the extension before looking it up. The
// table is built on the first call and shared from then on.
const std::map<std::string, FileType>& fileTypes() {
    static const std::map<std::string, FileType> table = {
        {"png", {"public.png", "image/png"}},         {"jpg", {"public.jpeg", "image/jpeg"}},
        {"jpeg", {"public.jpeg", "image/jpeg"}},      {"heic", {"public.heic", "image/heic"}},
        {"gif", {"com.compuserve.gif", "image/gif"}}, {"bmp", {"com.microsoft.bmp", "image/bmp"}},
        {"webp", {"org.webmproject.webp", "image/webp"}}, {"mp4", {"public.mpeg-4", "video/mp4"}},
        {"mov", {"com.apple.quicktime-movie", "video/quicktime"}}, {"txt", {"public.plain-text", "text/plain"}},
        {"json", {"public.json", "application/json"}}, {"html", {"public.html", "text/html"}},
        {"zip", {"public.zip-archive", "application/zip"}}, {"cube", {"public.data", "application/octet-stream"}},
    };
    return table;
}
std::string lowerExtension(std::string_view path) {
    std::string ext = fs::path(std::string(path)).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
}  // namespace

// No extension gives an empty result, whereas an unknown one gives the general "public.data".
std::optional<std::string> uti(std::string_view path) {
    std::string ext = lowerExtension(path);
    if (ext.empty()) return std::nullopt;
    auto it = fileTypes().find(ext);
    return it == fileTypes().end() ? "public.data" : it->second.uti;
}

// Expects an extension, with or without its dot and in either case, not a path: "PNG" and ".png"
// match, but "a.png" falls through to the general type.
std::string MimeType(std::string_view extension) {
    std::string ext(extension);
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = fileTypes().find(ext);
    return it == fileTypes().end() ? "application/octet-stream" : it->second.mime;
}

// Steps are 1024, and a value of exactly 1024 stays in the smaller unit for KB and MB. With
// reserved 1, 1536 bytes give "1.5 KB"; below 1024 the number is whole and has no space before
// "B". Gigabytes show one decimal whatever reserved says.
std::string getFileSizeString(double bytes, int reserved) {
    if (bytes < 1024) {
        char text[64];
        std::snprintf(text, sizeof text, "%.0f%s", bytes, "B");
        return text;
    }
    double kb = bytes / 1024;
    if (kb <= 1024) return _Rounding(kb, reserved, "KB");
    double mb = bytes / (1024.0 * 1024.0);
    if (mb <= 1024) return _Rounding(mb, reserved, "MB");
    return _Rounding(bytes / (1024.0 * 1024.0 * 1024.0), 1, "GB");
}

std::string _Rounding(double value, int reserved, std::string_view unit) {
    // Only 1 to 4 decimals are accepted; other values, zero included, mean 2.
    int places = reserved >= 1 && reserved <= 4 ? reserved : 2;
    char text[96];
    // The unit is a view that need not end in a zero byte, so its length is passed along.
    std::snprintf(text, sizeof text, "%.*f %.*s", places, value, static_cast<int>(unit.size()), unit.data());
    return text;
}

std::uint64_t _fileSizeAtPath(const std::string& path) {
    // Measures a link itself, not its target; a path that cannot be examined counts as 0.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Adds up the entries below the folder, not the directories' own sizes. Unreadable subfolders are
// skipped, and any other error while walking ends the loop with the sum so far.
std::uint64_t getFolderSize(const std::string& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    std::uint64_t total = 0;
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_directory follows links, so the second test is what lets a link to a folder count,
        // with the link's own size. The walk does not descend into such links.
        if (!it->is_directory(ec) || it->is_symlink(ec)) total += _fileSizeAtPath(it->path().string());
    }
    return total;
}

std::string getTimeAutoShowHourString(std::int64_t milliseconds) {
    // Less than a full second, negative values included, has no time to show.
    if (milliseconds < 1000) return "--";
    // Fractions are cut off, not rounded: 59999 ms shows "00:59". Hours appear from 3600 seconds
    // on, so 3725000 ms shows "01:02:05".
    std::int64_t seconds = milliseconds / 1000;
    char text[64];
    if (seconds < 3600) {
        std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    }
    return text;
}

nlohmann::json getSPHardwareDataType(const std::string& root) {
    const sysinfo::Hardware hw = sysinfo::hardware(root);
    nlohmann::json overview = {{"_name", "hardware_overview"}};
    // Leaves out keys whose value is empty, so readers of the object must expect missing entries.
    auto put = [&](const char* key, const std::string& value) {
        if (!value.empty()) overview[key] = value;
    };
    put("machine_name", hw.productName);
    put("machine_model", hw.productVersion);
    put("cpu_type", hw.cpuModel);
    if (hw.cpuMHz > 0) {
        char speed[32];
        // The clock is given in MHz: 2400 becomes "2.4 GHz".
        std::snprintf(speed, sizeof speed, "%.1f GHz", hw.cpuMHz / 1000);
        overview["current_processor_speed"] = speed;
    }
    // Falls back to the logical processor count when the number of cores is unknown; with neither,
    // the key is absent.
    if (int n = hw.cores > 0 ? hw.cores : hw.logicalProcessors; n > 0) overview["number_processors"] = n;
    if (hw.packages > 0) overview["packages"] = hw.packages;
    if (hw.memoryBytes > 0) {
        const double gib = static_cast<double>(hw.memoryBytes) / (1u << 30);
        // MemTotal leaves out what the kernel keeps; the installed size is the next whole GB.
        overview["physical_memory"] = std::to_string(static_cast<long long>(std::ceil(gib))) + " GB";
    }
    put("boot_rom_version", hw.firmwareVersion);
    put("serial_number", hw.serialNumber);
    return overview;
}

std::string sw_Identifier() { return "com.velorin." + bundle::applicationName(); }
std::string sw_Name() { return bundle::applicationName(); }

std::string pathExtension(std::string_view path) {
    // Cut at the last slash first, so a dot in a folder name is not mistaken for an extension.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden file, not an extension: ".profile" gives nothing, while
    // "a.tar.gz" gives "gz". Case is kept.
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(name.substr(dot + 1));
}

// Joins the two and makes sure the result exists as a folder, so it is unsuited to file names. A
// failed creation is only logged and the path is returned anyway. An absolute component replaces
// path altogether.
std::string sw_pathByAppendingPathComponent(const std::string& path, const std::string& component) {
    std::string out = (fs::path(path) / component).string();
    std::error_code ec;
    if (!fs::exists(out, ec)) {
        fs::create_directories(out, ec);
        if (ec) log::error("HX create Directory(" + out + ") error:" + ec.message());
    }
    return out;
}

std::string sw_pathByAppendingNoRepeatedPathComponent(const std::string& path, const std::string& component) {
    std::string candidate = (fs::path(path) / component).string();
    // Tries the plain name, then "name(1)", "name(2)" and so on. The number goes after the whole
    // name, even if that contains a dot.
    for (int n = 1; exists(candidate); ++n) candidate = (fs::path(path) / component).string() + "(" + std::to_string(n) + ")";
    std::error_code ec;
    fs::create_directories(candidate, ec);
    return candidate;
}

// The root of the application's own folders, two levels below the library folder. The functions
// built on it check the whole chain on each call, so a folder deleted meanwhile is created again.
std::string getAppSupportPath() {
    return sw_pathByAppendingPathComponent(sw_pathByAppendingPathComponent(bundle::libraryFolder(), sw_Identifier()),
                                           sw_Name());
}
std::string getSettingFilePath() { return sw_pathByAppendingPathComponent(getAppSupportPath(), "Setting"); }
std::string sw_SupportPath() { return getAppSupportPath(); }
std::string sw_CachePath() { return sw_pathByAppendingPathComponent(sw_SupportPath(), "Cache"); }
std::string sw_TmpPath() { return sw_pathByAppendingPathComponent(sw_SupportPath(), "tmp"); }
std::string sw_rootResourcePath() { return sw_pathByAppendingPathComponent(sw_SupportPath(), "RootResource"); }
std::string sw_TmpRestorePath() { return sw_pathByAppendingPathComponent(sw_TmpPath(), "restore"); }
std::string sw_TmpInstallPath() { return sw_pathByAppendingPathComponent(sw_TmpPath(), "install"); }
std::string sw_getLibraryPath() { return bundle::libraryFolder(); }
std::string sw_getSystemDocumentPath() { return bundle::documentsFolder(); }
std::string sw_getSystemMusicPath() { return bundle::musicFolder(); }
std::string sw_getSystemDesktopPath() { return bundle::desktopFolder(); }
std::string sw_getSystemMoviesPath() { return bundle::videosFolder(); }
std::string sw_getSystemDownloadsPath() { return bundle::downloadsFolder(); }

// This path and the one below are only put together as text; neither call creates a folder.
std::string sw_OxbrinPath() { return bundle::libraryFolder() + "/Quadrell"; }
std::string sw_backupRecordPath() { return sw_OxbrinPath() + "/Velorin/Backups/BackupRecord.plist"; }

std::string sw_getBackupFolderPath() {
    std::string path = bundle::libraryFolder() + "/MobileSync/Backup";
    std::error_code ec;
    // Opening the folder is the test: if it is missing or cannot be read, the second location is
    // used. Whichever is chosen is then created if needed.
    fs::directory_iterator listing(path, ec);
    if (ec) path = bundle::libraryFolder() + "/Oxbrin/Backups";
    fs::create_directories(path, ec);
    return path;
}

// Gives a free name beside an existing file, with the number before the extension: "/a/b.txt"
// becomes "/a/b(1).txt". It creates nothing, so the name is not reserved.
std::string pathAlias(const std::string& path) {
    if (!exists(path)) return path;
    fs::path p(path);
    std::string ext = p.extension().string();
    // Without an extension the path is used whole, so the number simply goes at its end.
    std::string stem = ext.empty() ? path : (p.parent_path() / p.stem()).string();
    for (int n = 1;; ++n) {
        std::string candidate = stem + "(" + std::to_string(n) + ")" + ext;
        if (!exists(candidate)) return candidate;
    }
}

// Treats the name as one piece, so for a folder "v1.2" the number follows the "2" instead of
// splitting the name at its dot.
std::string getFolderPathAlias(const std::string& path) {
    if (!exists(path)) return path;
    for (int n = 1;; ++n) {
        std::string candidate = path + "(" + std::to_string(n) + ")";
        if (!exists(candidate)) return candidate;
    }
}

std::string createExportPath(const std::string& folder) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    // The stamp is local time to the second; a second export within that second gets "(1)" from
    // getFolderPathAlias.
    std::string path = getFolderPathAlias((fs::path(folder) / ("Halvix-Export-" + std::string(stamp))).string());
    std::error_code ec;
    fs::create_directories(path, ec);
    return path;
}

}  // namespace velorin::StringCategory
