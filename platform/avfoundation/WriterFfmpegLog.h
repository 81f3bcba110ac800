// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The movie writer's glue to FFmpeg's log and error codes.

#include <string>

namespace velorin::avfoundation {

// FFmpeg's own complaints go to the log with the rest; its statistics and
// notes (below errors) are noise. Once a process is enough.
void routeWriterFfmpegLog();

// The system's words for a failed write, from FFmpeg's error code.
std::string writeFailureReason(int code);

}  // namespace velorin::avfoundation
