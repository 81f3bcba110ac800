// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's own decode of a phone stream, to hold our decoder's pictures to:
// `ffmpeg -threads 1` decodes the units as one Annex-B clip into raw pictures
// in the stream's own chroma layout, the very pictures that `-f framemd5`
// hashes (each is checked against its line), and each is turned into BGRA by
// the phone decoder's own conversion, so two equal pictures mean the same
// decoded samples (short of values the conversion rounds together).

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include "core/StringCategory.h"
#include "platform/codec/BgraConversion.h"
#include "platform/media/PixelBuffer.h"
#include "tests/support/H264StreamMaker.h"

namespace velorin::testing {

// The tightly packed BGRA rows of a picture.
inline std::vector<uint8_t> packedRows(const media::PixelBuffer& image) {
    std::vector<uint8_t> out;
    const std::size_t row = 4 * static_cast<std::size_t>(image.width());
    out.reserve(row * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        const uint8_t* p = image.baseAddress() + static_cast<std::size_t>(y) * image.bytesPerRow();
        out.insert(out.end(), p, p + row);
    }
    return out;
}

// Every picture of a stream of one size, chroma layout (420, 422 or 444) and
// bit depth (8 or 10) as FFmpeg decodes it, packed BGRA rows each; empty when
// ffmpeg could not run or a picture is not the one framemd5 hashed. Chroma
// layout 0: RGB-coded pictures, which ffmpeg itself gives out as BGRA.
inline std::vector<std::vector<uint8_t>> ffmpegPictures(const std::vector<Unit>& units, int width, int height,
                                                        int chroma = 420, int bitDepth = 8) {
    std::string clip = (std::filesystem::temp_directory_path() / "velorin-clip-XXXXXX").string();
    const int fd = mkstemp(clip.data());
    if (fd < 0) return {};
    close(fd);
    const std::string sums = clip + ".framemd5";
    {
        const auto bytes = H264StreamMaker::annexB(units);
        std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const bool deep = bitDepth > 8;
    const AVPixelFormat layout = chroma == 444   ? (deep ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P)
                                 : chroma == 422 ? (deep ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P)
                                                 : (deep ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P);
    const std::size_t sampleBytes = deep ? 2 : 1;
    const bool rgb = chroma == 0;
    const char* pixelFormat = rgb ? "bgra" : av_get_pix_fmt_name(layout);
    const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -f h264 -i '" + clip +
                                "' -map 0:v " + (rgb ? "-pix_fmt bgra " : "") + "-f framemd5 '" + sums +
                                "' -map 0:v -f rawvideo -pix_fmt " + pixelFormat + " -";
    const int cw = chroma == 444 ? width : (width + 1) / 2;
    const int ch = chroma == 420 ? (height + 1) / 2 : height;
    std::vector<std::string> hashes;
    std::vector<std::vector<uint8_t>> pictures;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        const std::size_t lumaSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * sampleBytes;
        const std::size_t chromaSize = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * sampleBytes;
        std::vector<uint8_t> yuv(rgb ? 4 * lumaSize : lumaSize + 2 * chromaSize);
        AVFrame* frame = av_frame_alloc();
        auto image = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
        while (frame && image && fread(yuv.data(), 1, yuv.size(), pipe) == yuv.size()) {
            hashes.push_back(StringCategory::MD5FromData(yuv));  // as framemd5 writes it
            if (rgb) {
                pictures.push_back(yuv);
                continue;
            }
            frame->width = width;
            frame->height = height;
            frame->format = layout;
            frame->color_range = AVCOL_RANGE_MPEG;
            frame->data[0] = yuv.data();
            frame->data[1] = yuv.data() + lumaSize;
            frame->data[2] = yuv.data() + lumaSize + chromaSize;
            frame->linesize[0] = width * static_cast<int>(sampleBytes);
            frame->linesize[1] = frame->linesize[2] = cw * static_cast<int>(sampleBytes);
            if (codec::convertToBGRA(*frame, *image) != codec::CodecStatus::success) break;
            pictures.push_back(packedRows(*image));
        }
        av_frame_free(&frame);
        pclose(pipe);
    }
    // framemd5's lines: stream, dts, pts, duration, size, hash.
    std::vector<std::string> framemd5;
    std::ifstream lines(sums);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') framemd5.push_back(line.substr(line.rfind(' ') + 1));
    std::filesystem::remove(clip);
    std::filesystem::remove(sums);
    if (framemd5 != hashes) return {};
    return pictures;
}

}  // namespace velorin::testing
