// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a local file holds as a movie, told by its contents alone (never its
// name): whether FFmpeg reads it as a movie container at all, and whether
// that holds pictures (a video track, cover art aside) or sound. Pictures
// read by FFmpeg's still-image readers (a TIFF, an SVG) are no movie.

#include <string>

namespace velorin::avfoundation {

struct MovieContents {
    bool movie = false;
    bool pictures = false;
    bool sound = false;

    // Only a regular file is read; a file that cannot be read holds nothing.
    static MovieContents ofFile(const std::string& path);
};

}  // namespace velorin::avfoundation
