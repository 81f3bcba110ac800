// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velorin::codec {

// Routes FFmpeg's own errors and warnings into our log at their own level
// (errors as errors, warnings as information), as far as FFmpeg's threshold
// lets them through, instead of letting them print on stderr. Its chatter
// below warnings is dropped. Safe to call many times.
void installFFmpegLogBridge();

}  // namespace velorin::codec
