// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a local file can become a background (or the brand's logo), found
// before it is copied or chosen, so that nothing unusable is listed: a
// picture is read and decoded as the still background would be, within its
// limits (the size its header declares is checked before any pixel is
// decoded); a movie must give its first picture. Each refusal is logged with
// the file's path. Runs on the caller's thread and takes as long as a
// decoding: not on the main thread for a background.

#include <optional>
#include <string>
#include <string_view>

#include "platform/imaging/Image.h"

namespace velorin {

struct BackgroundRefusal {
    enum class Reason {
        unreadable,    // missing, no regular file, no permission
        empty,         // no bytes at all
        fileTooLarge,  // more bytes than a picture file may have
        notAPicture,   // no picture format that is read (nor a movie or sound)
        tooLarge,      // declares more pixels than a background may have
        damaged,       // a picture format whose data does not decode
        unplayable,    // a movie that gives no picture
        soundOnly,     // a movie (or sound file) that holds sound and no picture
        otherMovie,    // a movie with pictures, in a form that is not taken
        notCopied,     // good, but its copy in the background folder failed
    };
    Reason reason;
    // tooLarge: the size the picture declares.
    long long width = 0;
    long long height = 0;
};

class BackgroundFileCheck {
public:
    // Nothing when the file is a picture that can be the background. The
    // check decodes the picture whole for every format but JPEG (which is
    // tried smaller); that whole picture is handed back in `decoded` (when
    // given), so that it need not be decoded again. `use` names what the
    // file was to become in the log line of a refusal.
    static std::optional<BackgroundRefusal> picture(const std::string& path, imaging::ImageRef* decoded = nullptr,
                                                    std::string_view use = "Background");
    // Nothing when the file is a movie that plays.
    static std::optional<BackgroundRefusal> movie(const std::string& path);
    // What the background panel's import takes: a movie (`movie`, as its
    // name says), else a picture. A file that is neither says what it is
    // instead, when it is one: a movie of another form, or sound alone.
    static std::optional<BackgroundRefusal> importable(const std::string& path, bool movie,
                                                       imaging::ImageRef* decoded = nullptr);
};

}  // namespace velorin
