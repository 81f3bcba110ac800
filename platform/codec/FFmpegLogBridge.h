// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velorin::codec {

// Routes FFmpeg's own messages (warnings and errors) into our log as debug
// lines instead of letting them print on stderr. Safe to call many times.
void installFFmpegLogBridge();

}  // namespace velorin::codec
