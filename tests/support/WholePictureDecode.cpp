// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/WholePictureDecode.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/BgraConversion.h"
#include "platform/media/PixelBuffer.h"

namespace velorin::testing {

namespace {

// Groups a stream's units into pictures by their slices, then decodes them with libavcodec one
// packet per picture and keeps a BGRA copy of each result. The indexes from pictureEnds tell
// wholePictures where to cut: each packet holds the units after the previous end up to and
// including the next. receive empties the decoder after each packet, and once more after the final
// flush.
bool isSlice(const Unit& unit) {
    const int type = H264StreamMaker::nalType(unit);
    return type == 1 || type == 5;
}

// The tightly packed BGRA rows of a picture.
std::vector<uint8_t> packed(const media::PixelBuffer& image) {
    std::vector<uint8_t> out;
    const std::size_t row = 4 * static_cast<std::size_t>(image.width());
    for (int y = 0; y < image.height(); ++y) {
        // Rows are copied one by one because bytesPerRow can exceed 4 * width; any padding stays
        // out of the result.
        const uint8_t* p = image.baseAddress() + static_cast<std::size_t>(y) * image.bytesPerRow();
        out.insert(out.end(), p, p + row);
    }
    return out;
}

struct Decoder {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // The libavcodec free functions accept null, so an early return with only some of the three
    // allocated still cleans up.
    ~Decoder() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

// Receives every picture the decoder has finished; false when one could not be converted.
bool receive(Decoder& d, std::vector<WholePicture>& out) {
    // Any nonzero result ends the loop, be it a need for more input, the end of the stream or an
    // error; only a failed conversion returns false.
    while (avcodec_receive_frame(d.context, d.frame) == 0) {
        auto image = media::PixelBuffer::create(d.frame->width, d.frame->height, media::PixelFormat::BGRA);
        if (!image || codec::convertToBGRA(*d.frame, *image) != codec::CodecStatus::success) return false;
        out.push_back({packed(*image), (d.frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || d.frame->decode_error_flags != 0});
        av_frame_unref(d.frame);
    }
    return true;
}

}  // namespace

std::vector<std::size_t> pictureEnds(const std::vector<Unit>& units) {
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (!isSlice(units[i])) continue;
        // Exp-Golomb codes 0 as a single 1 bit, so the top bit of the slice header's first byte is
        // enough. Slices at 2, 3 and 5, with 2 and 5 starting pictures, give ends 3 and 5; a
        // non-slice unit at 4 goes with the second.
        if ((units[i][5] & 0x80) != 0 || ends.empty())  // first_mb_in_slice 0: a new picture
            ends.push_back(i);
        else
            ends.back() = i;
    }
    return ends;
}

std::vector<WholePicture> wholePictures(const std::vector<Unit>& units, const std::vector<std::size_t>& ends) {
    Decoder d;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    d.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    d.frame = av_frame_alloc();
    d.packet = av_packet_alloc();
    if (!d.context || !d.frame || !d.packet) return {};
    d.context->thread_count = 1;
    d.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    d.context->flags &= ~AV_CODEC_FLAG_OUTPUT_CORRUPT;
    if (avcodec_open2(d.context, codec, nullptr) < 0) return {};
    std::vector<WholePicture> out;
    std::size_t from = 0;
    for (const std::size_t end : ends) {
        std::vector<uint8_t> bytes;
        for (std::size_t i = from; i <= end && i < units.size(); ++i)
            bytes.insert(bytes.end(), units[i].begin(), units[i].end());
        from = end + 1;
        // av_new_packet adds the zeroed padding that libavcodec's parsers may read past the data,
        // which the plain vector lacks.
        if (av_new_packet(d.packet, static_cast<int>(bytes.size())) < 0) return {};
        std::copy(bytes.begin(), bytes.end(), d.packet->data);
        avcodec_send_packet(d.context, d.packet);
        av_packet_unref(d.packet);
        if (!receive(d, out)) return {};
    }
    // A null packet starts the drain, so pictures the decoder still holds come out.
    avcodec_send_packet(d.context, nullptr);
    if (!receive(d, out)) return {};
    return out;
}

}  // namespace velorin::testing
