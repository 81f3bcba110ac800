// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The H.264 encoder of a movie and the pool its pictures come from: each
// picture is one block of 8-bit planar 4:2:0 (BT.601 video range, as the
// stream is tagged), rows on 64-byte boundaries.

#include <string>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

namespace velorin::avfoundation {

struct VideoOutputSettings;

class MovieVideoEncoder {
public:
    MovieVideoEncoder() = default;
    ~MovieVideoEncoder();
    MovieVideoEncoder(const MovieVideoEncoder&) = delete;
    MovieVideoEncoder& operator=(const MovieVideoEncoder&) = delete;

    // Opens the encoder (`globalHeader` when the container keeps the
    // parameter sets in its header). False when it cannot; `failure` then
    // says why when the encoder itself refused.
    bool open(const VideoOutputSettings& settings, bool globalHeader, std::string* failure);
    // Makes the picture pool; false when there is none.
    bool makePool();
    AVCodecContext* context() const { return codec_; }

    // An empty picture from the pool, tagged as the stream is; nothing when
    // none can be had. The caller frees it.
    AVFrame* makeFrame() const;

private:
    AVCodecContext* codec_ = nullptr;
    AVBufferPool* pool_ = nullptr;
    int lumaStride_ = 0, chromaStride_ = 0, lumaSize_ = 0, chromaSize_ = 0;
};

}  // namespace velorin::avfoundation
