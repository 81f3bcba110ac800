// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The first picture of a movie file, for thumbnails: decoded at its full size
// as BGRA and turned upright by the video track's display matrix.

#include <string>

#include "platform/media/PixelBuffer.h"

namespace velorin::avfoundation {

// Nothing, with the reason in `error`, when the file cannot be opened, holds
// no video track or no picture that decodes (a damaged movie, one still being
// written). Opening gives up after `timeoutSeconds` of waiting for data.
media::PixelBufferRef firstFrame(const std::string& path, std::string* error = nullptr, int timeoutSeconds = 10);

}  // namespace velorin::avfoundation
