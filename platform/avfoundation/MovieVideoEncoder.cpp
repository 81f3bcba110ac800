// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/MovieVideoEncoder.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <thread>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include "platform/avfoundation/AssetWriter.h"
#include "platform/avfoundation/MovieInput.h"

namespace velorin::avfoundation {

namespace {

// The encoder's settings that hold pictures back: no B-frames (reordering),
// no look-ahead (ten pictures at this preset) and no macroblock tree, which
// needs the look-ahead. With frame threads it still holds one picture a
// thread; that stays, as it is what keeps 1080p and 4K in real time.
constexpr const char* kPromptEncoding = "sync-lookahead=0";

int alignRowTo64(int n) { return (n + 63) & ~63; }

// Pictures show at the times they are given, not on the frame rate's grid:
// a fine time base (that of MPEG's systems clock) keeps them there.
constexpr int kPictureTimescale = 90000;

}  // namespace

MovieVideoEncoder::~MovieVideoEncoder() {
    av_buffer_pool_uninit(&pool_);
    avcodec_free_context(&codec_);
}

bool MovieVideoEncoder::open(const VideoOutputSettings& s, bool globalHeader, std::string* failure) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    codec_ = avcodec_alloc_context3(codec);
    if (!codec_) return false;
    codec_->width = s.width;
    codec_->height = s.height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = AVRational{1, kPictureTimescale};
    codec_->framerate = AVRational{s.expectedFrameRate, 1};
    codec_->bit_rate = s.averageBitRate;
    // A one-second buffer keeps short spans near the average too.
    codec_->rc_max_rate = s.averageBitRate;
    codec_->rc_buffer_size = static_cast<int>(std::min<int64_t>(s.averageBitRate, INT32_MAX));
    codec_->gop_size = s.maxKeyFrameInterval;
    codec_->keyint_min = 1;
    codec_->max_b_frames = 0;
    // A few threads keep 1080p25 in real time on two cores without crowding a
    // busy machine with one encoder thread per core and a half.
    codec_->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    // The pictures are converted with the BT.601 matrix into video range.
    codec_->colorspace = AVCOL_SPC_SMPTE170M;
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    if (globalHeader) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "preset", s.preset.c_str(), 0);
    av_dict_set(&options, "profile", s.profile.c_str(), 0);
    av_dict_set(&options, "rc-lookahead", "0", 0);
    av_dict_set(&options, "mbtree", "0", 0);
    av_dict_set(&options, "x264-params", kPromptEncoding, 0);
    const int ret = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    if (ret < 0) {
        if (failure) *failure = "cannot open the video encoder: " + ffmpegErrorText(ret);
        return false;
    }
    return true;
}

bool MovieVideoEncoder::makePool() {
    lumaStride_ = alignRowTo64(codec_->width);
    chromaStride_ = alignRowTo64((codec_->width + 1) / 2);
    lumaSize_ = lumaStride_ * codec_->height;
    chromaSize_ = chromaStride_ * ((codec_->height + 1) / 2);
    pool_ = av_buffer_pool_init(static_cast<size_t>(lumaSize_ + 2 * chromaSize_ + 64), av_buffer_allocz);
    return pool_ != nullptr;
}

AVFrame* MovieVideoEncoder::makeFrame() const {
    AVFrame* f = av_frame_alloc();
    if (!f) return nullptr;
    f->buf[0] = av_buffer_pool_get(pool_);
    if (!f->buf[0]) {
        av_frame_free(&f);
        return nullptr;
    }
    f->format = AV_PIX_FMT_YUV420P;
    f->width = codec_->width;
    f->height = codec_->height;
    f->data[0] = f->buf[0]->data;
    f->data[1] = f->data[0] + lumaSize_;
    f->data[2] = f->data[1] + chromaSize_;
    f->linesize[0] = lumaStride_;
    f->linesize[1] = chromaStride_;
    f->linesize[2] = chromaStride_;
    f->colorspace = codec_->colorspace;
    f->color_range = codec_->color_range;
    f->color_primaries = codec_->color_primaries;
    f->color_trc = codec_->color_trc;
    return f;
}

}  // namespace velorin::avfoundation
