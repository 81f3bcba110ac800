// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundFileCheck.h"

#include <unistd.h>

#include "home/StillBackground.h"
#include "platform/avfoundation/FirstFrame.h"
#include "platform/avfoundation/MovieContents.h"
#include "platform/files/RegularFile.h"
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageHeader.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// Decoding a picture this small is enough to know its data is whole (JPEG
// shrinks while it decodes; every format reads all of its data).
constexpr int kTrialWidth = 128;
constexpr int kTrialHeight = 72;

// Logs and hands the refusal back in one step, so a check can end with a single return statement.
std::optional<BackgroundRefusal> refused(std::string_view use, const std::string& path, BackgroundRefusal refusal,
                                         const std::string& why) {
    log::error(std::string(use) + " refused: " + path + ": " + why);
    return refusal;
}

}  // namespace

std::optional<BackgroundRefusal> BackgroundFileCheck::picture(const std::string& path, imaging::ImageRef* decoded,
                                                              std::string_view use) {
    using Reason = BackgroundRefusal::Reason;
    // Cleared before the first return, so a refused file never leaves the caller with an older
    // picture.
    if (decoded) *decoded = nullptr;
    imaging::ImageFileError error = imaging::ImageFileError::none;
    const auto bytes = imaging::readImageBytes(path, &error);
    switch (error) {
    case imaging::ImageFileError::none: break;
    case imaging::ImageFileError::unreadable: return refused(use, path, {Reason::unreadable}, "cannot be read");
    case imaging::ImageFileError::empty: return refused(use, path, {Reason::empty}, "empty");
    case imaging::ImageFileError::tooLarge: return refused(use, path, {Reason::fileTooLarge}, "too large a file");
    }
    const auto header = imaging::readImageHeader(bytes.data(), bytes.size());
    if (header.format == imaging::ImageFormat::unknown) return refused(use, path, {Reason::notAPicture}, "no picture");
    // The format was recognised but no width was found, so the file counts as a damaged picture
    // and not as something else.
    if (header.width == 0) return refused(use, path, {Reason::damaged}, "unreadable picture header");
    const long long side = StillBackground::kMaxSide;
    // The sides are tested first and || stops there, so the product is formed only for sides
    // within kMaxSide. A long, thin picture can therefore be refused although its pixel count is
    // small.
    if (header.width > side || header.height > side ||
        static_cast<unsigned long long>(header.width * header.height) > imaging::kMaxImagePixels) {
        return refused(use, path, {Reason::tooLarge, header.width, header.height},
                       "a picture of " + std::to_string(header.width) + "x" + std::to_string(header.height));
    }
    auto trial = imaging::decodeImage(bytes.data(), bytes.size(), kTrialWidth, kTrialHeight);
    if (!trial) return refused(use, path, {Reason::damaged}, "the picture does not decode");
    // A picture decoded at its own size is the one the still loader needs.
    if (decoded && trial->width() == header.width && trial->height() == header.height) *decoded = std::move(trial);
    return std::nullopt;
}

std::optional<BackgroundRefusal> BackgroundFileCheck::movie(const std::string& path) {
    using Reason = BackgroundRefusal::Reason;
    // As for a picture: what is no regular file (a named pipe, say) is not
    // read at all.
    struct stat status{};
    // Opened only for this test and its status; firstFrame below takes the path, so the descriptor
    // is closed at once.
    const int fd = files::openRegularFile(path, &status);
    if (fd < 0) return refused("Background", path, {Reason::unreadable}, "cannot be read");
    ::close(fd);
    if (status.st_size == 0) return refused("Background", path, {Reason::empty}, "empty");
    std::string why;
    // One decoded picture is the whole proof that the movie plays; on failure `why` goes into the
    // log line.
    if (avfoundation::firstFrame(path, &why)) return std::nullopt;
    const auto contents = avfoundation::MovieContents::ofFile(path);
    // A file with sound and pictures, or with neither, falls through to unplayable.
    if (contents.sound && !contents.pictures)
        return refused("Background", path, {Reason::soundOnly}, why + " (it holds sound only)");
    return refused("Background", path, {Reason::unplayable}, why);
}

std::optional<BackgroundRefusal> BackgroundFileCheck::importable(const std::string& path, bool movie,
                                                                 imaging::ImageRef* decoded) {
    using Reason = BackgroundRefusal::Reason;
    if (movie) {
        // A movie has no still to hand back, so the caller's pointer is emptied here, as picture()
        // does for its own files.
        if (decoded) *decoded = nullptr;
        return BackgroundFileCheck::movie(path);
    }
    auto refusal = picture(path, decoded);
    // Only notAPicture is looked into further; a damaged or oversized picture keeps its own
    // reason.
    if (!refusal || refusal->reason != Reason::notAPicture) return refusal;
    const auto contents = avfoundation::MovieContents::ofFile(path);
    // Pictures are tested before sound, so a movie with both is reported as otherMovie, not
    // soundOnly.
    if (contents.pictures) return refused("Background", path, {Reason::otherMovie}, "a movie that is no MP4 movie");
    if (contents.sound) return refused("Background", path, {Reason::soundOnly}, "sound only");
    // Neither movie nor sound: the first refusal stands, and picture() has already logged it.
    return refusal;
}

}  // namespace velorin
