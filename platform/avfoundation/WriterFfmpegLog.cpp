// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/WriterFfmpegLog.h"

#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include "platform/avfoundation/MovieInput.h"
#include "platform/codec/FFmpegLogBridge.h"

namespace velorin::avfoundation {

// Limits FFmpeg's logging to errors and installs the log bridge, once per process, and turns
// failure codes into readable text.
void routeWriterFfmpegLog() {
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        av_log_set_level(AV_LOG_ERROR);
        codec::installFFmpegLogBridge();
    });
}

std::string writeFailureReason(int code) {
    // Small negative codes are negated errno values, so -28 gives strerror(28); FFmpeg's tag codes
    // lie far below -4096.
    return code < 0 && code > -4096 && AVUNERROR(code) > 0 ? std::strerror(AVUNERROR(code)) : ffmpegErrorText(code);
}

}  // namespace velorin::avfoundation
