// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace velorin::codec {

// Routes FFmpeg's own errors and warnings into our log at their own level
// (errors as errors, warnings as information), as far as FFmpeg's threshold
// lets them through, instead of letting them print on stderr. Its chatter
// below warnings is dropped. Safe to call many times.
void installFFmpegLogBridge();

// While one that is `on` lives, FFmpeg's lines written on this thread are
// dropped (a reader going over damage it has already reported). Lines of
// FFmpeg's own worker threads are not held back by it. Scopes nest.
class QuietFFmpegLog {
public:
    explicit QuietFFmpegLog(bool on);
    ~QuietFFmpegLog();
    QuietFFmpegLog(const QuietFFmpegLog&) = delete;
    QuietFFmpegLog& operator=(const QuietFFmpegLog&) = delete;

private:
    const bool on_;
};

// The codec context's log level offset that drops every line of its own.
constexpr int kQuietFFmpegLevelOffset = 64;

}  // namespace velorin::codec
