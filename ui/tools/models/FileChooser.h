// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The open panel a model shows to pick one file: the views give the file
// dialog of the desktop, tests a chooser of their own.
#include <optional>
#include <string>
#include <vector>

namespace velorin {

class FileChooser {
public:
    struct Request {
        std::string prompt = "Open";
        // The allowed content types as MIME types, in the order offered.
        std::vector<std::string> mimeTypes;
    };

    virtual ~FileChooser() = default;
    // Runs the panel modally; the chosen file's path, or nothing when the
    // person cancelled.
    virtual std::optional<std::string> chooseFile(const Request& request) = 0;
};

// BMP, PNG, JPEG, WebP, HEIC and GIF pictures.
inline const std::vector<std::string>& imageMimeTypes() {
    static const std::vector<std::string> types{"image/bmp",  "image/png",  "image/jpeg",
                                                "image/webp", "image/heic", "image/gif"};
    return types;
}

}  // namespace velorin
