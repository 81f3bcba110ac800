// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/MacroblockSamples.h"

#include <cstddef>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace velorin::codec {

namespace {

// `width` x `height` samples from (x, y) of one plane, row by row, into `out`.
void readBlock(const AVFrame& picture, int component, int x, int y, int width, int height, bool wide, uint16_t* out) {
    for (int row = 0; row < height; ++row) {
        // linesize is in bytes and signed, so the offset is computed as a signed, pointer-sized
        // value.
        const uint8_t* line =
            picture.data[component] + static_cast<std::ptrdiff_t>(y + row) * picture.linesize[component];
        for (int column = 0; column < width; ++column) {
            const int at = x + column;
            *out++ = wide ? static_cast<uint16_t>(line[2 * at] | line[2 * at + 1] << 8) : line[at];
        }
    }
}

}  // namespace

bool readLastMacroblocks(const AVFrame& picture, const H264SequenceParameterSet& sps,
                         std::span<H264ClosingSlice::Macroblock> out) {
    // Filled before any check, so each false return leaves mid-range samples: 128 at 8 bits, 512
    // at 10. Without chroma, the chroma samples keep this value on success too.
    for (auto& block : out) {
        block.luma.fill(static_cast<uint16_t>(1u << (sps.bitDepthLuma - 1)));
        block.chroma.fill(static_cast<uint16_t>(1u << (sps.bitDepthChroma - 1)));
    }
    const AVPixFmtDescriptor* layout = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    const uint32_t chroma = sps.chromaArrayType();
    const int shiftX = chroma == 1 || chroma == 2 ? 1 : 0;
    const int shiftY = chroma == 1 ? 1 : 0;
    // These tests also protect the arithmetic below: a widthMbs of 0, or fewer rows than `out` has
    // blocks, would wrap the unsigned subtractions.
    if (!picture.buf[0] || !layout || (layout->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || sps.widthMbs == 0 ||
        sps.heightMbs < out.size() || picture.width < static_cast<int64_t>(sps.widthMbs) * 16 ||
        picture.height < static_cast<int64_t>(sps.heightMbs) * 16 ||
        layout->comp[0].depth != static_cast<int>(sps.bitDepthLuma) || !picture.data[0])
        return false;
    // The subsampling must match exactly: shifts of 1 and 1 for 4:2:0, 1 and 0 for 4:2:2, 0 and 0
    // for 4:4:4. Formats that interleave chroma have no third plane and are refused.
    if (chroma != 0 && (layout->nb_components < 3 || !picture.data[1] || !picture.data[2] ||
                        layout->log2_chroma_w != shiftX || layout->log2_chroma_h != shiftY ||
                        layout->comp[1].depth != static_cast<int>(sps.bitDepthChroma)))
        return false;
    const int x = static_cast<int>(sps.widthMbs - 1) * 16;
    for (std::size_t i = 0; i < out.size(); ++i) {
        H264ClosingSlice::Macroblock& block = out[i];
        // With 68 rows and two blocks, y is 66 * 16 = 1056, then 1072.
        const int y = static_cast<int>(sps.heightMbs - out.size() + i) * 16;
        readBlock(picture, 0, x, y, 16, 16, sps.bitDepthLuma > 8, block.luma.data());
        if (chroma != 0) {
            const int width = 16 >> shiftX;
            const int height = 16 >> shiftY;
            const bool wide = sps.bitDepthChroma > 8;
            readBlock(picture, 1, x >> shiftX, y >> shiftY, width, height, wide, block.chroma.data());
            // The second chroma plane follows the first without a gap: in 4:2:0 each is 8 x 8, so
            // it starts at entry 64.
            readBlock(picture, 2, x >> shiftX, y >> shiftY, width, height, wide, block.chroma.data() + width * height);
        }
    }
    return true;
}

}  // namespace velorin::codec
