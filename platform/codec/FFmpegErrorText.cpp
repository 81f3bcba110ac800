// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/FFmpegErrorText.h"

extern "C" {
#include <libavutil/error.h>
}

namespace velorin::codec {

// Turns an FFmpeg error code into text, using a zeroed buffer of FFmpeg's own maximum size.
std::string ffmpegErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace velorin::codec
