// SPDX-License-Identifier: GPL-3.0-or-later
// GIF through giflib: the first frame, placed on the logical screen, with the
// frame's transparent colour and everything outside it transparent.
#include <gif_lib.h>

#include <cstring>

#include "platform/imaging/Codecs.h"
#include "platform/log/Log.h"

namespace velorin::imaging::codecs {

namespace {
// Decodes a GIF held in memory into a straight-alpha BGRA image the size of the logical screen.
// giflib pulls its input through readBytes, which advances the offset in a Reader on decodeGif's
// stack. Once the file is slurped, the first frame's colour indices are turned into pixels through
// its colour table.
struct Reader {
    const uint8_t* data;
    std::size_t size;
    std::size_t offset;
};

// Hands out at most what is left: with 10 bytes remaining and 255 wanted it returns 10, and giflib
// takes the short count as a read error. The offset never passes size, so the subtraction cannot
// wrap.
int readBytes(GifFileType* gif, GifByteType* out, int wanted) {
    auto* r = static_cast<Reader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(wanted < 0 ? 0 : wanted), r->size - r->offset);
    std::memcpy(out, r->data + r->offset, n);
    r->offset += n;
    return static_cast<int>(n);
}
}  // namespace

ImageRef decodeGif(const uint8_t* data, std::size_t size) {
    Reader reader{data, size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, readBytes, &error);
    if (!gif) {
        log::error(std::string("GIF: unreadable data: ") + GifErrorString(error));
        return nullptr;
    }
    std::shared_ptr<Image> image;
    // The screen size is tested before DGifSlurp decodes the frames.
    if (acceptableSize(gif->SWidth, gif->SHeight) && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
        const SavedImage& frame = gif->SavedImages[0];
        const GifImageDesc& desc = frame.ImageDesc;
        // A frame's own colour table takes precedence over the shared one; with neither there is
        // no image.
        const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        GraphicsControlBlock control{};
        // Stays in force when the frame has no graphics control block; it is -1, which no index
        // equals.
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, 0, &control);
        image = map ? Image::create(gif->SWidth, gif->SHeight, ImageLayout::bgra, AlphaMode::straight) : nullptr;
        if (image && frame.RasterBits) {
            const Buffer& px = image->pixels();
            for (int y = 0; y < desc.Height; ++y) {
                const int ty = desc.Top + y;
                // A frame may reach beyond the screen, so each pixel is clipped after the offset
                // is added.
                if (ty < 0 || ty >= px.height) continue;
                for (int x = 0; x < desc.Width; ++x) {
                    const int tx = desc.Left + x;
                    if (tx < 0 || tx >= px.width) continue;
                    const int index = frame.RasterBits[static_cast<std::size_t>(y) * desc.Width + x];
                    if (index == control.TransparentColor || index >= map->ColorCount) continue;
                    const GifColorType& c = map->Colors[index];
                    uint8_t* d = px.row(ty) + 4 * tx;
                    d[0] = c.Blue, d[1] = c.Green, d[2] = c.Red, d[3] = 255;
                }
            }
        }
    } else {
        log::error(std::string("GIF: damaged data: ") + GifErrorString(gif->Error));
    }
    DGifCloseFile(gif, &error);
    return image;
}

}  // namespace velorin::imaging::codecs
