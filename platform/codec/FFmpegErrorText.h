// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text FFmpeg gives for one of its error codes.

#include <string>

namespace velorin::codec {

std::string ffmpegErrorText(int code);

}  // namespace velorin::codec
