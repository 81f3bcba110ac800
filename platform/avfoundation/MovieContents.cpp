// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieContents.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <unistd.h>

#include <string_view>
#include <vector>

#include "platform/avfoundation/MovieInput.h"
#include "platform/codec/FFmpegLogBridge.h"
#include "platform/files/RegularFile.h"

namespace velorin::avfoundation {

namespace {

// Enough of a file for every container's probe.
constexpr std::size_t kProbeBytes = 256 * 1024;

// FFmpeg's readers of single pictures and of picture sequences.
bool readsStillPictures(const AVInputFormat& format) {
    const std::string_view name = format.name;
    // The suffix covers the single-picture readers that FFmpeg names by format, such as png_pipe
    // and svg_pipe.
    return name == "image2" || name.ends_with("_pipe") || name == "gif" || name == "apng" || name == "ico";
}

}  // namespace

// Works in two stages: a probe of the file's first bytes picks the container, then FFmpeg opens
// the file as that container and its tracks are looked at. Leaving early returns all three flags
// false.
MovieContents MovieContents::ofFile(const std::string& path) {
    MovieContents contents;
    const int fd = files::openRegularFile(path);
    if (fd < 0) return contents;
    // FFmpeg's probes may read past the given size, so zeroed padding follows the data and is not
    // counted in buf_size.
    std::vector<unsigned char> head(kProbeBytes + AVPROBE_PADDING_SIZE, 0);
    std::size_t size = 0;
    // A read may return less than asked for, so it is repeated until the buffer is full or the
    // file ends. An error also ends the loop, and what came before it is still probed.
    while (size < kProbeBytes) {
        const ssize_t n = ::read(fd, head.data() + size, kProbeBytes - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (size == 0) return contents;
    // By the bytes alone: no file name for FFmpeg to guess from.
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = head.data();
    probe.buf_size = static_cast<int>(size);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    // The highest score is 100, so a guess below 50 is too weak to call the file a movie.
    if (!format || score < AVPROBE_SCORE_MAX / 2 || readsStillPictures(*format)) return contents;

    codec::installFFmpegLogBridge();
    const codec::QuietFFmpegLog quiet(true);
    const auto source = mediaSourceForUrl(path);
    // A relative path gives no source, so such a file counts as holding nothing.
    if (!source) return contents;
    AVFormatContext* context = avformat_alloc_context();
    if (!context) return contents;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", source->protocolWhitelist.c_str(), 0);
    // Passing the probed format keeps FFmpeg from choosing another one by the file's name.
    const int opened = avformat_open_input(&context, source->location.c_str(), format, &options);
    av_dict_free(&options);
    if (opened < 0) return contents;  // freed by avformat_open_input
    if (avformat_find_stream_info(context, nullptr) >= 0) {
        for (unsigned i = 0; i < context->nb_streams; ++i) {
            const AVStream& stream = *context->streams[i];
            const AVMediaType type = stream.codecpar->codec_type;
            if (type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC))
                contents.pictures = true;
            if (type == AVMEDIA_TYPE_AUDIO) contents.sound = true;
        }
        // A container with neither, one holding subtitles alone for instance, is no movie.
        contents.movie = contents.pictures || contents.sound;
    }
    avformat_close_input(&context);
    return contents;
}

}  // namespace velorin::avfoundation
