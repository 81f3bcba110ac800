// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// FFmpeg's own decode of a phone stream, to hold our decoder's pictures to:
// the ffmpeg command line decodes the units as one Annex-B clip into 8-bit
// 4:2:0 pictures, and each is turned into BGRA by the phone decoder's own
// conversion, so two equal pictures mean the same decoded samples.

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
}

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

// Every picture of the stream as FFmpeg decodes it, packed BGRA rows each;
// empty when ffmpeg could not run.
inline std::vector<std::vector<uint8_t>> ffmpegPictures(const std::vector<Unit>& units, int width, int height) {
    std::string clip = (std::filesystem::temp_directory_path() / "velorin-clip-XXXXXX").string();
    const int fd = mkstemp(clip.data());
    if (fd < 0) return {};
    close(fd);
    {
        const auto bytes = H264StreamMaker::annexB(units);
        std::ofstream(clip, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = "ffmpeg -hide_banner -loglevel error -threads 1 -f h264 -i '" + clip +
                                "' -f rawvideo -pix_fmt yuv420p -";
    std::vector<std::vector<uint8_t>> pictures;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        const std::size_t lumaSize = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        const std::size_t chromaSize = static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
        std::vector<uint8_t> yuv(lumaSize + 2 * chromaSize);
        AVFrame* frame = av_frame_alloc();
        auto image = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
        while (frame && image && fread(yuv.data(), 1, yuv.size(), pipe) == yuv.size()) {
            frame->width = width;
            frame->height = height;
            frame->format = AV_PIX_FMT_YUV420P;
            frame->color_range = AVCOL_RANGE_MPEG;
            frame->data[0] = yuv.data();
            frame->data[1] = yuv.data() + lumaSize;
            frame->data[2] = yuv.data() + lumaSize + chromaSize;
            frame->linesize[0] = width;
            frame->linesize[1] = frame->linesize[2] = cw;
            if (codec::convertToBGRA(*frame, *image) != codec::CodecStatus::success) break;
            pictures.push_back(packedRows(*image));
        }
        av_frame_free(&frame);
        pclose(pipe);
    }
    std::filesystem::remove(clip);
    return pictures;
}

}  // namespace velorin::testing
