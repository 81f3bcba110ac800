// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/ImageFile.h"
#include "platform/imaging/ImageHeader.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace velorin::imaging;

namespace {
// A 4x2 BGRA picture: left half opaque red, right half half-transparent blue.
OwnedBuffer sample() {
    OwnedBuffer b = OwnedBuffer::allocate(4, 2);
    // The literals are in B, G, R, A order and contain zero bytes, so the length of 4 is given
    // rather than found from the string.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memcpy(b.view().row(y) + 4 * x, x < 2 ? "\x00\x00\xff\xff" : "\xff\x00\x00\x80", 4);
    return b;
}

// The expected bytes are given as BGRA. An image decoded to RGBA has its first and third bytes
// swapped before comparing, so one expectation serves both layouts. A null image ends only this
// helper; the calling test goes on.
void expectPixel(const ImageRef& image, int x, int y, const uint8_t (&bgra)[4]) {
    ASSERT_TRUE(image);
    const uint8_t* p = image->data() + y * image->rowBytes() + 4 * x;
    uint8_t got[4] = {p[0], p[1], p[2], p[3]};
    if (image->layout() == ImageLayout::rgba) std::swap(got[0], got[2]);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(got[c], bgra[c]) << "channel " << c;
}

std::vector<uint8_t> gifBytes() {
    // 3x1 GIF89a: red, green, transparent (index 2).
    std::string path = std::filesystem::temp_directory_path() / "velorin-imaging-XXXXXX";
    // mkstemp writes the real name over the X's in path, which the reading and the removal below
    // depend on.
    const int fd = mkstemp(path.data());
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    // A GIF colour table holds a power of two entries, so the three indexes in use need a table of
    // four.
    GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 0}, {0, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // The version has to be set before the screen descriptor, because that call writes the file's
    // signature.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, 3, 1, 2, 0, map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = 2;
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    // A graphics control extension applies to the image that follows it, so it must come before
    // the image descriptor for index 2 to be transparent.
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, 0, 0, 3, 1, false, nullptr);
    GifPixelType line[3] = {0, 1, 2};
    EGifPutLine(gif, line, 3);
    // Closing flushes what giflib still holds and closes fd, so the file can be read back only
    // after this. The colour map is still the caller's to free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return bytes;
}

// Builds an uncompressed BMP in memory, all zero apart from the headers and one green byte. A
// negative height marks rows stored top-down; its absolute value gives the number of rows.
std::vector<uint8_t> bmpBytes(int width, int height, int bits) {
    // BMP rows are padded to a multiple of four bytes: 3 pixels of 24 bits take 9 bytes and become
    // 12, while 3 pixels of 32 bits are 12 already.
    const int rowLength = (width * bits / 8 + 3) & ~3;
    const uint32_t pixelBytes = static_cast<uint32_t>(rowLength * std::abs(height));
    std::vector<uint8_t> b(54 + pixelBytes, 0);
    // Stores the value lowest byte first, as BMP requires. A height of -2 arrives as 0xFFFFFFFE
    // and so keeps its sign for the reader.
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
    b[0] = 'B', b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    // Pixels start at 54: a file header of 14 bytes and an info header of 40.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(height));
    b[26] = 1, b[28] = static_cast<uint8_t>(bits);
    // Bottom-up: the first stored row is the picture's last; make its first pixel green.
    b[54 + 1] = 255;
    return b;
}
}  // namespace

TEST(ImageFile, EncodedPicturesDecodeBack) {
    const OwnedBuffer src = sample();
    struct Case {
        ImageFileFormat format;
        int tolerance;
        bool alpha;
    } const cases[] = {{ImageFileFormat::png, 0, true}, {ImageFileFormat::jpeg, 40, false},
                       {ImageFileFormat::heic, 40, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        // Where no HEIC encoder is available, encoding has to give empty bytes, and the round trip
        // is skipped.
        if (c.format == ImageFileFormat::heic && !heicEncoderAvailable()) {
            EXPECT_TRUE(encodeImage(src.view(), c.format).empty());
            continue;
        }
        const std::vector<uint8_t> bytes = encodeImage(src.view(), c.format);
        ASSERT_FALSE(bytes.empty());
        const ImageRef image = decodeImage(bytes.data(), bytes.size());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 4);
        EXPECT_EQ(image->height(), 2);
        // Colour of the left half (red) within the codec's tolerance.
        const uint8_t* p = image->data() + image->rowBytes();
        const int red = image->layout() == ImageLayout::rgba ? p[0] : p[2];
        const int blue = image->layout() == ImageLayout::rgba ? p[2] : p[0];
        EXPECT_NEAR(red, 255, c.tolerance);
        EXPECT_NEAR(blue, 0, c.tolerance);
        if (c.alpha) {
            // Alpha of pixel (3, 0), which is the fourth byte in either layout. PNG must give
            // exactly 128; HEIC may be off by 40 / 4 = 10, so 118 to 138.
            EXPECT_NEAR(image->data()[4 * 3 + 3], 0x80, c.tolerance / 4);
        }
    }
}

TEST(ImageFile, ReadsWebpGifAndBmp) {
    const OwnedBuffer src = sample();
    uint8_t* webp = nullptr;
    const size_t size = WebPEncodeLosslessBGRA(src.data(), 4, 2, static_cast<int>(src.rowBytes()), &webp);
    ASSERT_GT(size, 0u);
    const ImageRef fromWebp = decodeImage(webp, size);
    // The encoded bytes are freed before the image is looked at, so the image must not depend on
    // them.
    WebPFree(webp);
    expectPixel(fromWebp, 3, 1, {255, 0, 0, 0x80});

    const std::vector<uint8_t> gif = gifBytes();
    const ImageRef fromGif = decodeImage(gif.data(), gif.size());
    expectPixel(fromGif, 0, 0, {0, 0, 255, 255});
    expectPixel(fromGif, 1, 0, {0, 255, 0, 255});
    expectPixel(fromGif, 2, 0, {0, 0, 0, 0});

    // In the 32-bit file every pixel's fourth byte is 0, yet alpha 255 is expected: that byte must
    // not be taken for transparency. The green pixel, stored first, must come out in the lower
    // row, y = 1.
    for (int bits : {24, 32}) {
        const std::vector<uint8_t> bmp = bmpBytes(3, 2, bits);
        const ImageRef fromBmp = decodeImage(bmp.data(), bmp.size());
        expectPixel(fromBmp, 0, 1, {0, 255, 0, 255});
        expectPixel(fromBmp, 0, 0, {0, 0, 0, 255});
    }
}

// Each format's header gives its format and size; data of no format, or a
// header cut short, gives no size.
TEST(ImageFile, TheHeaderSaysTheFormatAndSizeWithoutDecoding) {
    const OwnedBuffer src = sample();
    uint8_t* webp = nullptr;
    const size_t webpSize = WebPEncodeLosslessBGRA(src.data(), 4, 2, static_cast<int>(src.rowBytes()), &webp);
    const std::vector<uint8_t> webpBytes(webp, webp + webpSize);
    WebPFree(webp);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        ImageFormat format;
        long long width, height;
    };
    std::vector<Case> cases = {
        {"png", encodeImage(src.view(), ImageFileFormat::png), ImageFormat::png, 4, 2},
        {"jpeg", encodeImage(src.view(), ImageFileFormat::jpeg), ImageFormat::jpeg, 4, 2},
        {"webp", webpBytes, ImageFormat::webp, 4, 2},
        {"gif", gifBytes(), ImageFormat::gif, 3, 1},
        {"bmp, bottom-up", bmpBytes(3, 2, 24), ImageFormat::bmp, 3, 2},
        {"bmp, top-down", bmpBytes(3, -2, 32), ImageFormat::bmp, 3, 2},
        {"text", {'n', 'o', 't', 'e', 's', ' ', 'o', 'n', 'l', 'y'}, ImageFormat::unknown, 0, 0},
    };
    if (heicEncoderAvailable())
        cases.push_back({"heic", encodeImage(src.view(), ImageFileFormat::heic), ImageFormat::heic, 4, 2});
    // Twenty bytes hold the 8-byte signature, the chunk's length and type (8 more) and the width,
    // but not the height. The format is still recognised, while both sizes must be 0, not just the
    // missing one.
    auto cut = encodeImage(src.view(), ImageFileFormat::png);
    cut.resize(20);
    cases.push_back({"png cut in its header", cut, ImageFormat::png, 0, 0});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageHeader header = readImageHeader(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(header.format, c.format);
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
    }
}

TEST(ImageFile, DamagedOrHugeDataIsRefused) {
    const OwnedBuffer src = sample();
    std::vector<uint8_t> png = encodeImage(src.view(), ImageFileFormat::png);
    // The start still looks like a PNG, but the closing chunk is gone; a partly decoded picture
    // must not be returned.
    png.resize(png.size() / 2);
    EXPECT_FALSE(decodeImage(png.data(), png.size()));

    std::vector<uint8_t> bmp = bmpBytes(3, 2, 24);
    bmp.resize(bmp.size() - 4);  // pixel rows cut short
    EXPECT_FALSE(decodeImage(bmp.data(), bmp.size()));
    std::vector<uint8_t> huge = bmpBytes(3, 2, 24);
    // Byte 21 is the highest byte of the width, which becomes 0x7f000003, or 2130706435 pixels, in
    // a file of 78 bytes.
    huge[18 + 3] = 0x7f;  // width 2^31 - ...
    EXPECT_FALSE(decodeImage(huge.data(), huge.size()));
    const uint8_t junk[] = "not a picture at all";
    EXPECT_FALSE(decodeImage(junk, sizeof junk));
    EXPECT_FALSE(decodeImage(nullptr, 0));
    EXPECT_FALSE(readImageFile("/nonexistent/picture.png"));
}

TEST(ImageFile, AtomicWriteReplacesOrFailsCleanly) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("velorin-imaging-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string target = (dir / "x.bin").string();
    ASSERT_TRUE(writeFileAtomically(target, {1, 2, 3}));
    // The second content is shorter than the first, so a size of 2 shows that the file was
    // replaced and not written over from its start.
    ASSERT_TRUE(writeFileAtomically(target, {4, 5}));
    EXPECT_EQ(std::filesystem::file_size(target), 2u);
    EXPECT_FALSE(writeFileAtomically(target, {}));
    EXPECT_FALSE(writeFileAtomically((dir / "missing" / "x.bin").string(), {1}));
    // The one entry is x.bin. The count would also rise if the failed write had created the
    // directory "missing".
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left behind
    std::filesystem::remove_all(dir);
}
