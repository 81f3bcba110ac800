// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ai/MLP.h"

#include <fcntl.h>
#include <zip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/AppFolders.h"
#include "core/GenerateUUID.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/Folders.h"
#include "platform/log/Log.h"

namespace velorin {
namespace {

// Turns a password-protected zip resource into a folder of plain files and hands back its path.
// unpack() looks up the archive and the password first, then makes a fresh folder and lets unzip()
// fill it, removing the folder again if that fails. unzip() walks the entries in table order and
// checks an entry's name, link mode and size before it creates anything for it. Folders and files
// below the root are reached through descriptors relative to their parent, held by Fd so that
// early returns close them too. No state is kept between calls.
constexpr std::size_t kMaxNameLength = 1024;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    // The swap hands the old descriptor to the temporary on the right. In unzip()'s folder walk
    // the parent therefore stays open while openFolder() uses it and is closed at the end of the
    // statement.
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

struct ZipCloser {
    // Discarding closes the archive without writing anything back.
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// The components of an entry name; nothing when the name is absolute, has
// an empty, "." or ".." component, or holds a NUL.
std::optional<std::vector<std::string>> safeComponents(std::string_view name, bool& isFolder) {
    isFolder = !name.empty() && name.back() == '/';
    if (isFolder) name.remove_suffix(1);
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    // The bound is <= so that an empty last part is still seen: "a//" loses one slash, leaves
    // "a/", and its second part is empty, which refuses the name. "a/b" gives "a", then "b", and
    // ends with start at 4.
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

// The folder `name` inside `parent`, made 0700 when missing; never a link.
Fd openFolder(int parent, const std::string& name) {
    // An existing name is accepted here because several entries may share a folder; the open below
    // then fails if that name is a file or a link.
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) return Fd();
    return Fd(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool isLink(zip_t* zip, zip_uint64_t index) {
    // Entries made on Unix keep the file mode in the upper half.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // Attributes that cannot be read count as a link, so the entry is refused.
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) != 0) return true;
    // For example 0xA1FF0000 shifts down to 0xA1FF, octal 120777, which is a link.
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// True only when exactly `expected` bytes were written. On failure a partial file may stay behind;
// unpack() removes it with the whole folder.
bool writeEntry(zip_t* zip, zip_uint64_t index, int folder, const std::string& name, const char* password,
                uint64_t expected) {
    // Replace an earlier entry of the same name, but never through a link.
    struct stat st {};
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) || ::unlinkat(folder, name.c_str(), 0) != 0) return false;
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> in(zip_fopen_index_encrypted(zip, index, 0, password));
    if (!in) return false;  // among others: a wrong password
    // O_EXCL insists on a new file: if the name has appeared again since the unlink, the open
    // fails.
    Fd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.valid()) return false;
    std::vector<char> chunk(1 << 16);
    uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(in.get(), chunk.data(), chunk.size());
        if (n < 0) return false;  // damaged data, a failed check of the password or the CRC
        if (n == 0) break;
        written += static_cast<uint64_t>(n);
        // Checked before the write, so the file on disk never grows past the declared size that
        // unzip() counted against its limits.
        if (written > expected) return false;  // more than the entry declared
        // write() may take fewer bytes than asked, so the rest of the chunk is offered again.
        for (zip_int64_t done = 0; done < n;) {
            const ssize_t w = ::write(out.get(), chunk.data() + done, static_cast<std::size_t>(n - done));
            if (w <= 0) return false;
            done += w;
        }
    }
    return written == expected;
}

}  // namespace

std::optional<std::string> MLP::makeTempFolder() {
    const std::string caches = bundle::cachesFolder();
    if (caches.empty()) return std::nullopt;
    AppFolders::makeFolder(caches);
    const std::string path = caches + "/" + GenerateUUID::generateUUID();
    // mkdir fails on an existing path, so a returned folder is always a new, empty one.
    if (::mkdir(path.c_str(), 0700) != 0) return std::nullopt;
    return path;
}

std::optional<std::string> MLP::archivePassword() {
    auto path = bundle::pathForResource("Info", "json");
    if (!path) return std::nullopt;
    std::ifstream in(*path);
    // With exceptions turned off, malformed JSON gives a discarded value, tested below, instead of
    // a throw.
    auto info = nlohmann::json::parse(in, nullptr, false);
    if (info.is_discarded() || !info.is_object()) return std::nullopt;
    auto it = info.find("MLModelArchivePassword");
    if (it == info.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool MLP::unzip(const std::string& archivePath, const std::string& folder, const std::string& password) {
    int status = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &status));
    if (!zip) {
        log::error("QD model archive cannot be opened: " + archivePath);
        return false;
    }
    Fd root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root.valid()) return false;
    const zip_int64_t entries = zip_get_num_entries(zip.get(), 0);
    if (entries < 0 || static_cast<uint64_t>(entries) > kMaxEntries) {
        log::error("QD model archive has an unreadable or too long table of contents: " + archivePath);
        return false;
    }
    uint64_t total = 0;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(entries); ++index) {
        zip_stat_t info;
        zip_stat_init(&info);
        if (zip_stat_index(zip.get(), index, ZIP_FL_ENC_RAW, &info) != 0 || !(info.valid & ZIP_STAT_NAME) ||
            !(info.valid & ZIP_STAT_SIZE)) {
            log::error("QD model archive has an unreadable entry: " + archivePath);
            return false;
        }
        // Reads at most one character past the limit: a longer name comes out as 1025 characters
        // and fails the length test below.
        const std::string name(info.name, ::strnlen(info.name, kMaxNameLength + 1));
        bool isFolder = false;
        auto parts = name.size() <= kMaxNameLength ? safeComponents(name, isFolder) : std::nullopt;
        if (!parts || isLink(zip.get(), index)) {
            log::error("QD model archive refused, unsafe entry \"" + name + "\": " + archivePath);
            return false;
        }
        // An oversized entry is refused before it is added, so the sum cannot overflow. Four
        // entries of 512 MiB reach exactly 2 GiB and pass; one more byte is refused.
        if (info.size > kMaxEntrySize || (total += info.size) > kMaxTotalSize) {
            log::error("QD model archive refused, entry too large \"" + name + "\": " + archivePath);
            return false;
        }
        // Walks on a duplicate, so root stays open for the next entry. "a/b/" opens both parts as
        // folders; "a/b/c" opens a and b and leaves c to writeEntry().
        Fd dir(::dup(root.get()));
        const std::size_t folders = isFolder ? parts->size() : parts->size() - 1;
        for (std::size_t i = 0; i < folders && dir.valid(); ++i) dir = openFolder(dir.get(), (*parts)[i]);
        if (!dir.valid()) {
            log::error("QD model archive entry cannot be placed \"" + name + "\": " + archivePath);
            return false;
        }
        if (isFolder) continue;
        if (!writeEntry(zip.get(), index, dir.get(), parts->back(), password.c_str(), info.size)) {
            log::error("QD model archive entry cannot be unpacked \"" + name + "\": " + archivePath);
            return false;
        }
    }
    return true;
}

std::optional<std::string> MLP::unpack(const std::string& archiveName) {
    auto archive = bundle::pathForResource(archiveName, "zip");
    if (!archive) {
        log::error("QD model archive missing: " + archiveName + ".zip");
        return std::nullopt;
    }
    auto password = archivePassword();
    if (!password) {
        log::error("QD model archive password missing from the bundle configuration");
        return std::nullopt;
    }
    auto folder = makeTempFolder();
    if (!folder) return std::nullopt;
    if (!unzip(*archive, *folder, *password)) {
        // unzip() leaves whatever it had already written, so the folder is cleared here. On
        // success the folder passes to the caller, who has to remove it.
        AppFolders::removeIfExists(folder);
        return std::nullopt;
    }
    return folder;
}

}  // namespace velorin
