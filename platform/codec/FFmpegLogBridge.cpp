// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/FFmpegLogBridge.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/log/Log.h"

namespace velorin::codec {

namespace {

thread_local int quietScopes = 0;

// FFmpeg's errors stay errors and its warnings are information; its chatter
// below warnings (encoder statistics, debugging) is not written, nor what
// FFmpeg's own threshold (av_log_set_level) holds back.
void forward(void* avcl, int level, const char* format, va_list args) {
    if (level > AV_LOG_WARNING || level > av_log_get_level() || quietScopes > 0) return;
    char line[512];
    int prefix = 1;
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.empty()) return;
    log::write(level <= AV_LOG_ERROR ? log::Level::error : log::Level::info, log::Sink::system, "FFmpeg: " + text);
}

}  // namespace

QuietFFmpegLog::QuietFFmpegLog(bool on) : on_(on) {
    if (on_) ++quietScopes;
}

QuietFFmpegLog::~QuietFFmpegLog() {
    if (on_) --quietScopes;
}

void installFFmpegLogBridge() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(forward); });
}

}  // namespace velorin::codec
