// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One FFmpeg filter chain over packed four-byte frames of a fixed size, for
// comparing our picture operations with FFmpeg's in tests and benchmarks.
// Single-threaded; the link needs libavfilter and libavutil.

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

#include <cstdio>
#include <cstring>
#include <string>

namespace velorin::test {

class FfmpegFilter {
public:
    // `chain` sits between the source and the sink, e.g. "lut3d=file=x.cube";
    // `pixFmt` names the byte order of the frames ("bgra", "rgba").
    FfmpegFilter(int width, int height, const std::string& pixFmt, const std::string& chain)
        : width_(width), height_(height) {
        graph_ = avfilter_graph_alloc();
        graph_->nb_threads = 1;
        const std::string graphText = "buffer=video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                                 ":pix_fmt=" + pixFmt + ":time_base=1/25," + chain + ",format=" + pixFmt +
                                 ",buffersink";
        if (avfilter_graph_parse2(graph_, graphText.c_str(), &in_, &out_) < 0 || avfilter_graph_config(graph_, nullptr) < 0)
            return;
        for (unsigned i = 0; i < graph_->nb_filters; ++i) {
            const std::string name = graph_->filters[i]->filter->name;
            if (name == "buffer") source_ = graph_->filters[i];
            if (name == "buffersink") sink_ = graph_->filters[i];
        }
        input_ = av_frame_alloc();
        input_->format = av_get_pix_fmt(pixFmt.c_str());
        input_->width = width;
        input_->height = height;
        av_frame_get_buffer(input_, 64);
        output_ = av_frame_alloc();
    }
    ~FfmpegFilter() {
        av_frame_free(&input_);
        av_frame_free(&output_);
        avfilter_inout_free(&in_);
        avfilter_inout_free(&out_);
        avfilter_graph_free(&graph_);
    }
    FfmpegFilter(const FfmpegFilter&) = delete;
    FfmpegFilter& operator=(const FfmpegFilter&) = delete;

    bool ok() const { return source_ && sink_ && input_; }

    // Filters one frame; false when FFmpeg gives no frame back.
    bool run(const uint8_t* source, std::size_t sourceRowBytes, uint8_t* destination, std::size_t destinationRowBytes) {
        if (!ok()) return false;
        for (int y = 0; y < height_; ++y)
            std::memcpy(input_->data[0] + y * input_->linesize[0], source + y * sourceRowBytes, 4 * width_);
        input_->pts = pts_++;
        if (av_buffersrc_add_frame_flags(source_, input_, AV_BUFFERSRC_FLAG_KEEP_REF) < 0) return false;
        if (av_buffersink_get_frame(sink_, output_) < 0) return false;
        if (destination)
            for (int y = 0; y < height_; ++y)
                std::memcpy(destination + y * destinationRowBytes, output_->data[0] + y * output_->linesize[0],
                            4 * width_);
        av_frame_unref(output_);
        return true;
    }

private:
    int width_, height_;
    AVFilterGraph* graph_ = nullptr;
    AVFilterInOut* in_ = nullptr;
    AVFilterInOut* out_ = nullptr;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    AVFrame* input_ = nullptr;
    AVFrame* output_ = nullptr;
    int64_t pts_ = 0;
};

}  // namespace velorin::test
