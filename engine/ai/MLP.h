// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Unpacks the password-protected model archives of the resources into
// transient folders under the user's Caches folder. The archives are read
// with libzip: Debian's minizip is built without its encryption support.
//
// The archive password comes from the bundle configuration (the key
// "MLModelArchivePassword" of the resource "Info.json", written by the
// build); it is never logged.
//
// Zip entry names are not trusted: an archive with an absolute entry name, a
// ".." component, an empty component or a link is refused whole. Folders are
// made 0700 and files 0600, each created inside the unpack folder only,
// without following links; an entry of the same name as an earlier one
// replaces it. Entry sizes and counts are bounded.

#include <cstdint>
#include <optional>
#include <string>

namespace velorin {

class MLP {
public:
    // <Caches>/<new UUID>, made with its parents (the new folder 0700);
    // nothing when it cannot be made.
    static std::optional<std::string> makeTempFolder();

    // The resource `archiveName`.zip unpacked into a new temporary folder;
    // nothing when the archive is missing, the folder cannot be made, or
    // unpacking fails (the half-filled folder is then removed).
    static std::optional<std::string> unpack(const std::string& archiveName);

    // The archive at `archivePath` unpacked into the existing folder `folder`
    // with `password`; false, with a log line, on any failure.
    static bool unzip(const std::string& archivePath, const std::string& folder, const std::string& password);

    // The archive password of the bundle configuration, or nothing.
    static std::optional<std::string> archivePassword();

    static constexpr uint64_t kMaxEntrySize = uint64_t{512} << 20;
    static constexpr uint64_t kMaxTotalSize = uint64_t{2} << 30;
    static constexpr uint64_t kMaxEntries = 4096;
};

}  // namespace velorin
