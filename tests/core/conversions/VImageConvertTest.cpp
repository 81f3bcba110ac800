// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/CVPixelBufferConvert.h"
#include "core/CVPixelUtil.h"
#include "core/Color.h"
#include "core/VImageConvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/log/Log.h"

using namespace velorin;
using media::PixelBuffer;
using media::PixelBufferRef;
using media::PixelFormat;

namespace {
// Checks how frames and pictures are converted, copied, scaled, padded, faded and blurred, and how
// hex colours are parsed. Most tests fill a small BGRA buffer with one colour through filled(),
// run one conversion and compare single pixels through px(); both step by bytesPerRow(), so
// padding at the end of a row does no harm. Besides the pixels they check ownership: whether a
// result shares its source's memory, whether lock counts return to zero and how often a pool
// allocates.
PixelBufferRef filled(int w, int h, const char* bgra) {
    PixelBufferRef p = PixelBuffer::create(w, h, PixelFormat::BGRA);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) std::memcpy(p->baseAddress() + y * p->bytesPerRow() + 4 * x, bgra, 4);
    return p;
}
// Only for formats with four bytes per pixel. The pointer is good only as long as the buffer is
// held, and x and y are not checked.
const uint8_t* px(const PixelBufferRef& p, int x, int y) { return p->baseAddress() + y * p->bytesPerRow() + 4 * x; }
}  // namespace

TEST(CVPixelBufferConvert, PacksCopiesAndConvertsToBt709) {
    const PixelBufferRef white = filled(4, 4, "\xff\xff\xff\xff");
    const PixelBufferRef red = filled(4, 4, "\x00\x00\xff\xff");
    const PixelBufferRef copy = PixelBuffer::create(4, 4, PixelFormat::BGRA);
    ASSERT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(red, copy), 0);
    EXPECT_EQ(std::memcmp(red->baseAddress(), copy->baseAddress(), red->dataSize()), 0);

    // The values follow BT.709. For red in video range, Y is 16 + 219 * 0.2126 = 63, Cb is 128 -
    // 224 * 0.2126 / 1.8556 = 102 and Cr is 128 + 112 = 240. White gives 16 + 219 = 235, or 255 in
    // full range, with both chroma values at the middle, 128.
    struct Case {
        PixelBufferRef src;
        PixelFormat format;
        int y, cb, cr;
    } const cases[] = {{white, PixelFormat::NV12, 235, 128, 128},   {red, PixelFormat::NV12, 63, 102, 240},
                       {white, PixelFormat::I420, 235, 128, 128},   {red, PixelFormat::I420, 63, 102, 240},
                       {white, PixelFormat::NV12FullRange, 255, 128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(media::fourCCText(static_cast<uint32_t>(c.format)) + " Y " + std::to_string(c.y));
        const PixelBufferRef yuv = PixelBuffer::create(4, 4, c.format);
        ASSERT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(c.src, yuv), 0);
        const uint8_t* luma = yuv->baseAddressOfPlane(0);
        // Reads the last pixel, which is found only if the plane's own row length was used.
        EXPECT_NEAR(luma[3 * yuv->bytesPerRowOfPlane(0) + 3], c.y, 1);
        const bool nv12 = c.format != PixelFormat::I420;
        // A 4 x 4 frame has 2 x 2 chroma samples. NV12 keeps Cb and Cr side by side, so the last
        // pair is at bytes 2 and 3 of row 1; I420 has a plane for each, so the last sample is at
        // byte 1.
        const uint8_t cb = yuv->baseAddressOfPlane(1)[yuv->bytesPerRowOfPlane(1) + (nv12 ? 2 : 1)];
        const uint8_t cr = nv12 ? yuv->baseAddressOfPlane(1)[yuv->bytesPerRowOfPlane(1) + 3]
                                : yuv->baseAddressOfPlane(2)[yuv->bytesPerRowOfPlane(2) + 1];
        EXPECT_NEAR(cb, c.cb, 1);
        EXPECT_NEAR(cr, c.cr, 1);
        // And back.
        const PixelBufferRef back = PixelBuffer::create(4, 4, PixelFormat::BGRA);
        ASSERT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(yuv, back), 0);
        // Rounding to whole YCbCr steps loses a little, hence the tolerance of 3. Only the three
        // colour channels are compared.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(px(back, 1, 1)[ch], px(c.src, 1, 1)[ch], 3) << ch;
    }

    const PixelBufferRef rgba = PixelBuffer::create(4, 4, PixelFormat::RGBA);
    ASSERT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(red, rgba), 0);
    EXPECT_EQ(std::memcmp(px(rgba, 3, 3), "\xff\x00\x00\xff", 4), 0);
    const PixelBufferRef grey = PixelBuffer::create(4, 4, PixelFormat::oneComponent8);
    ASSERT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(white, grey), 0);
    EXPECT_EQ(grey->baseAddress()[0], 255);

    // Refusals leave the destination untouched.
    const PixelBufferRef nv12 = PixelBuffer::create(4, 4, PixelFormat::NV12);
    const PixelBufferRef i420 = PixelBuffer::create(4, 4, PixelFormat::I420);
    // One planar format to another is refused, and a size mismatch gives a different code, so a
    // caller can tell the two apart.
    EXPECT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(nv12, i420), -21778);
    EXPECT_EQ(i420->baseAddress()[0], 0);
    EXPECT_EQ(CVPixelBufferConvert::vImage2CVPixelBuffers(red, PixelBuffer::create(8, 4, PixelFormat::BGRA)), -21774);
    EXPECT_NE(CVPixelBufferConvert::vImage2CVPixelBuffers(nullptr, red), 0);
}

TEST(CVPixelUtil, DeepCopyFromPoolOrFresh) {
    const PixelBufferRef src = filled(5, 3, "\x01\x02\x03\x04");
    auto pool = media::PixelBufferPool::create({.width = 5, .height = 3, .format = PixelFormat::BGRA});
    // The same checks run with a pool and without one. The cast gives both list entries one type,
    // which the loop needs.
    for (media::PixelBufferPool* p : {pool.get(), static_cast<media::PixelBufferPool*>(nullptr)}) {
        const PixelBufferRef copy = CVPixelUtil::RBGBuffereCopyWithPixelBuffer(src, p);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy->baseAddress(), src->baseAddress());
        EXPECT_EQ(std::memcmp(px(copy, 4, 2), "\x01\x02\x03\x04", 4), 0);
        // The copy comes back unlocked, and the source's lock count is back at zero as well, so
        // every lock taken on the way was given back.
        EXPECT_EQ(copy->lockCount(), 0);
    }
    EXPECT_EQ(src->lockCount(), 0);
    // Planar frames are copied whole, every plane.
    const PixelBufferRef nv12 = PixelBuffer::create(4, 4, PixelFormat::NV12);
    // The mark sits in the second plane, so a copy that took only the first would lose it.
    nv12->baseAddressOfPlane(1)[3] = 77;
    EXPECT_EQ(CVPixelUtil::RBGBuffereCopyWithPixelBuffer(nv12)->baseAddressOfPlane(1)[3], 77);
    EXPECT_FALSE(CVPixelUtil::RBGBuffereCopyWithPixelBuffer(nullptr));
}

TEST(VImageConvert, ImagesBecomeBgraByTheirRealLayout) {
    // Each firstPixel is the same opaque red, written in the byte order of its layout, so all four
    // must end as the same BGRA bytes.
    struct Case {
        imaging::ImageLayout layout;
        const char* firstPixel;  // memory order
    } const cases[] = {{imaging::ImageLayout::rgba, "\xff\x00\x00\xff"},
                       {imaging::ImageLayout::bgra, "\x00\x00\xff\xff"},
                       {imaging::ImageLayout::bgrx, "\x00\x00\xff\xff"},
                       {imaging::ImageLayout::argb, "\xff\xff\x00\x00"}};
    for (const Case& c : cases) {
        auto image = imaging::Image::create(3, 1, c.layout, imaging::AlphaMode::straight);
        std::memcpy(image->pixels().data, c.firstPixel, 4);
        const imaging::OwnedBuffer b = VImageConvert::cgImageToBuffer(image);
        ASSERT_FALSE(b.empty());
        // Three pixels need only 12 bytes, but a row takes 64, so code that walks this buffer must
        // step by rowBytes() and not by width.
        EXPECT_EQ(b.rowBytes(), 64u);
        EXPECT_EQ(std::memcmp(b.data(), "\x00\x00\xff\xff", 4), 0) << static_cast<int>(c.layout);
        const imaging::OwnedBuffer own = VImageConvert::copyCGImageToBuffer(image);
        // Unlike cgImageToBuffer(), this copy keeps the picture's own byte order.
        EXPECT_EQ(std::memcmp(own.data(), c.firstPixel, 4), 0);
    }
    EXPECT_TRUE(VImageConvert::cgImageToBuffer(nullptr).empty());
}

// A picture in blue-green-red order held by nobody else lends its pixels to
// the pixel buffer; a picture in another order, or one someone else still
// holds, is converted into new memory. Either way the pixels are the same.
TEST(VImageConvert, AnImageHeldByNobodyElseBecomesAPixelBufferWithoutACopy) {
    // lent says whether the result must use the picture's own memory. That needs both a
    // blue-green-red layout and no other holder.
    struct Case {
        imaging::ImageLayout layout;
        const char* firstPixel;  // memory order
        bool heldElsewhere;
        bool lent;
    } const cases[] = {{imaging::ImageLayout::bgra, "\x10\x20\x30\x40", false, true},
                       {imaging::ImageLayout::bgrx, "\x10\x20\x30\xff", false, true},
                       {imaging::ImageLayout::bgra, "\x10\x20\x30\x40", true, false},
                       {imaging::ImageLayout::rgba, "\x30\x20\x10\x40", false, false},
                       {imaging::ImageLayout::argb, "\x40\x30\x20\x10", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.layout) * 10 + c.heldElsewhere);
        auto made = imaging::Image::create(70, 3, c.layout, imaging::AlphaMode::straight);
        // Marks the last pixel, (69, 2), so a wrong row length in the conversion would show.
        std::memcpy(made->pixels().data + 2 * made->rowBytes() + 4 * 69, c.firstPixel, 4);
        // Noted now, because the picture is moved away before the addresses are compared.
        const uint8_t* memory = made->data();
        imaging::ImageRef image = made;
        // This reference would count as another holder and prevent lending in every case, so it is
        // dropped before the call.
        made.reset();
        // Stays alive until the end of the loop body and so plays the other holder.
        const imaging::ImageRef other = c.heldElsewhere ? image : nullptr;
        const PixelBufferRef buffer = VImageConvert::imageToPixelBuffer(std::move(image));
        ASSERT_TRUE(buffer);
        EXPECT_EQ(buffer->format(), PixelFormat::BGRA);
        EXPECT_EQ(buffer->width(), 70);
        EXPECT_EQ(buffer->height(), 3);
        // Compares two truths, so it fails both when memory is copied needlessly and when memory
        // still held by someone else is lent.
        EXPECT_EQ(buffer->baseAddress() == memory, c.lent);
        EXPECT_EQ(std::memcmp(px(buffer, 69, 2), "\x10\x20\x30", 3), 0);
        EXPECT_EQ(px(buffer, 69, 2)[3], c.layout == imaging::ImageLayout::bgrx ? 0xff : 0x40);
        EXPECT_EQ(px(buffer, 0, 0)[0] + px(buffer, 0, 0)[3], 0);  // the rest of the picture is untouched
    }
    // Over a pixel buffer: that buffer stays the other holder's, so the pixels are copied.
    const PixelBufferRef under = filled(2, 2, "\x01\x02\x03\x04");
    const PixelBufferRef copy =
        VImageConvert::imageToPixelBuffer(imaging::Image::over(under, imaging::AlphaMode::straight));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->baseAddress(), under->baseAddress());
    EXPECT_EQ(std::memcmp(px(copy, 1, 1), "\x01\x02\x03\x04", 4), 0);
    EXPECT_FALSE(VImageConvert::imageToPixelBuffer(nullptr));
}

TEST(VImageConvert, BufferRoundTripsPermutationAndScale) {
    const PixelBufferRef src = filled(7, 5, "\x0a\x14\x1e\x28");
    // Makes the first pixel differ from the rest, so a result shifted by a row or pixel would not
    // match.
    src->baseAddress()[0] = 99;
    VImageConvert::BufferResult r = VImageConvert::pixelBufferToBuffer(src);
    ASSERT_FALSE(r.failed);
    const PixelBufferRef back = VImageConvert::bufferToPixelBuffer(r.buffer.view(), 7, 5);
    ASSERT_TRUE(back);
    // 28 bytes are the seven pixels of a row. Rows are compared one at a time because the two
    // buffers may pad them differently.
    for (int y = 0; y < 5; ++y) EXPECT_EQ(std::memcmp(px(back, 0, y), px(src, 0, y), 28), 0);
    EXPECT_TRUE(VImageConvert::pixelBufferToBuffer(PixelBuffer::create(2, 2, PixelFormat::NV12)).failed);
    // The buffer is only seven pixels wide, so asking for eight is refused instead of reading past
    // the row.
    EXPECT_FALSE(VImageConvert::bufferToPixelBuffer(r.buffer.view(), 8, 5));

    const imaging::OwnedBuffer argb = VImageConvert::bgraToArgb(r.buffer.view());
    // Looks at the second pixel, since the first had its blue byte changed above. The four bytes
    // come out in reverse order.
    EXPECT_EQ(std::memcmp(argb.data() + 4, "\x28\x1e\x14\x0a", 4), 0);
    const imaging::OwnedBuffer bgra = VImageConvert::argbToBgra(argb.view());
    EXPECT_EQ(std::memcmp(bgra.data(), r.buffer.data(), 28), 0);

    // At the same size the source itself comes back and not a copy, so writing to the result would
    // change the source.
    EXPECT_EQ(VImageConvert::scale(src, 7, 5), src);
    const PixelBufferRef half = VImageConvert::scale(src, 3, 2);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width(), 3);
    EXPECT_EQ(std::memcmp(px(half, 2, 1), "\x0a\x14\x1e\x28", 4), 0);
    // Zero or negative sizes give no buffer.
    for (auto [w, h] : {std::pair{0, 5}, std::pair{-3, 2}, std::pair{3, 0}}) EXPECT_FALSE(VImageConvert::scale(src, w, h));
}

TEST(VImageConvert, PadToAspectCentresOnATransparentCanvas) {
    const PixelBufferRef pic = filled(100, 100, "\x01\x02\x03\xff");
    const imaging::Buffer view = imaging::Buffer::of(*pic);
    // The canvas grows in one direction only. For 16:9 the width is 100 * 16 / 9 = 177.8, cut to
    // 177, and the left margin is 77 / 2 = 38. For 0.5 the height is 100 / 0.5 = 200 with 50 rows
    // above.
    struct Case {
        double ratio;
        int w, h, x, y;
    } const cases[] = {{16.0 / 9.0, 177, 100, 38, 0}, {0.5, 100, 200, 0, 50}, {1.0, 100, 100, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        const PixelBufferRef out = VImageConvert::padToAspect(view, c.ratio);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->width(), c.w);
        EXPECT_EQ(out->height(), c.h);
        // The picture's first and last corners are opaque at the expected place, and the pixel
        // just outside, where there is a margin, is transparent. Together they fix its position.
        EXPECT_EQ(px(out, c.x, c.y)[3], 255);
        EXPECT_EQ(px(out, c.x + 99, c.y + 99)[3], 255);
        if (c.x > 0) {
            EXPECT_EQ(px(out, c.x - 1, c.y)[3], 0);
        }
        if (c.y > 0) {
            EXPECT_EQ(px(out, c.x, c.y - 1)[3], 0);
        }
    }
    // Zero, negative, not-a-number and infinite ratios have no canvas size and give no buffer.
    for (double bad : {0.0, -1.0, std::nan(""), double(INFINITY)}) EXPECT_FALSE(VImageConvert::padToAspect(view, bad)) << bad;
}

TEST(VImageConvert, SetAlphaScalesEveryPixelInPlace) {
    // Half of 255 is 127.5, which is cut to 127, and the colour stays at 30. A factor of 0 is
    // different: it clears the colour as well as the alpha.
    for (auto [factor, alpha, colour] : {std::tuple{0.5f, 127, 30}, std::tuple{0.0f, 0, 0}, std::tuple{1.0f, 255, 30}}) {
        const PixelBufferRef p = filled(13, 3, "\x0a\x14\x1e\xff");
        // The same buffer comes back, changed in place, so anyone else holding it sees the new
        // alpha.
        EXPECT_EQ(VImageConvert::setAlpha(p, factor), p);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 13; ++x) {
                ASSERT_EQ(px(p, x, y)[3], alpha) << factor << " " << x;
                ASSERT_EQ(px(p, x, y)[2], colour) << factor;
            }
        EXPECT_EQ(p->lockCount(), 0);
    }
}

TEST(VImageConvert, BoxBlurKernelsAndResult) {
    // The sizes agree with strength times 100, raised to the next odd number when even: 0.1 gives
    // 10 and then 11, while 0.25 stays 25. An odd size has a middle pixel. Values outside 0 to 1,
    // and not-a-number, give 51, the same as 0.5.
    struct Case {
        float strength;
        int size;
    } const cases[] = {{0, 1}, {0.1f, 11}, {0.25f, 25}, {0.5f, 51}, {1, 101}, {2, 51}, {-1, 51}, {std::nanf(""), 51}};
    for (const Case& c : cases) EXPECT_EQ(VImageConvert::boxKernelSize(c.strength), c.size) << c.strength;

    const PixelBufferRef p = filled(20, 10, "\x00\x00\x00\xff");
    // One white pixel at x = 40 / 4 = 10 in row 5, on black.
    std::memset(p->baseAddress() + 5 * p->bytesPerRow() + 40, 255, 4);
    const PixelBufferRef blurred = VImageConvert::boxBlur(p, 0.03f);  // 3 x 3
    ASSERT_NE(blurred, p);
    // The 3 x 3 window around (9, 4) spans x 8 to 10 and y 3 to 5, so it holds the white pixel
    // once. The mean is 255 / 9, rounded by adding 4 first, which is 28. The window around (12, 5)
    // starts at x = 11 and misses it.
    EXPECT_EQ(px(blurred, 9, 4)[0], (255 + 4) / 9);
    EXPECT_EQ(px(blurred, 12, 5)[0], 0);
    EXPECT_EQ(p->lockCount(), 0);
    const PixelBufferRef nv12 = PixelBuffer::create(4, 4, PixelFormat::NV12);
    // A format it does not blur comes back as the same buffer, unchanged.
    EXPECT_EQ(VImageConvert::boxBlur(nv12, 0.5f), nv12);
}

TEST(VImageConvert, CopyViaPngKeepsThePixels) {
    const PixelBufferRef p = filled(6, 4, "\x10\x20\x30\x80");
    const PixelBufferRef copy = VImageConvert::copyViaPNG(p);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy, p);
    // The pixel is half transparent and must still match exactly, so its colours may not be
    // multiplied by alpha and back, which would round them.
    EXPECT_EQ(std::memcmp(px(copy, 5, 3), "\x10\x20\x30\x80", 4), 0);
}

TEST(Color, HexParsingIsStrict) {
    // Space around the text is ignored and the leading # is optional, as the next case shows.
    // Eight digits include alpha, here 0x80 = 128 of 255; six digits mean opaque.
    const auto red = Color::init(" #FF000080\n");
    ASSERT_TRUE(red);
    EXPECT_EQ(*red, (Color{1, 0, 0, 128.0 / 255.0}));
    EXPECT_EQ(*Color::init("00ff7f"), (Color{0, 1, 127.0 / 255.0, 1}));
    // Refused are short forms, seven digits, other letters, a 0x prefix and spaces between the
    // digits.
    for (const char* bad : {"FFF", "GGGGGG", "", "#", "0x00FF00", "FF 00 00", "FF0000F", "12345678 9"})
        EXPECT_FALSE(Color::init(bad)) << '"' << bad << '"';
}

// Bands of rows scaled on the worker threads give the plain scale's bytes.
TEST(VImageConvert, ScaleInBandsMatchesTheWholeScale) {
    PixelBufferRef frame = PixelBuffer::create(1920, 1080, PixelFormat::BGRA);
    ASSERT_TRUE(frame);
    // The bytes vary along both axes, so a band taken from the wrong rows would give different
    // pixels.
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 4 * 1920; ++x)
            frame->baseAddress()[y * frame->bytesPerRow() + x] = static_cast<uint8_t>((x * 7 + y * 13) ^ (x >> 3));
    for (auto [w, h] : {std::pair{1280, 720}, std::pair{320, 180}}) {
        SCOPED_TRACE(w);
        const PixelBufferRef whole = VImageConvert::scale(frame, w, h);
        // One band is the plain case. 1000 is more than the 720 or 180 rows of the results, so
        // more bands than rows must work too.
        for (int bands : {1, 8, 1000}) {
            const PixelBufferRef banded = VImageConvert::scaleInBands(frame, w, h, bands);
            ASSERT_TRUE(whole && banded);
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(std::memcmp(px(banded, 0, y), px(whole, 0, y), 4 * static_cast<std::size_t>(w)), 0) << y;
        }
    }
    // As with scale(), an unchanged size returns the frame itself.
    EXPECT_EQ(VImageConvert::scaleInBands(frame, 1920, 1080, 4), frame);
}

// A pooled scale never writes into a buffer someone still holds: each held
// result has memory of its own, and memory comes back only once let go.
// A pool of another size is left alone.
TEST(VImageConvert, ScaleInBandsReusesPooledMemoryOnlyOnceLetGo) {
    PixelBufferRef frame = PixelBuffer::create(1920, 1080, PixelFormat::BGRA);
    ASSERT_TRUE(frame);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 4 * 1920; ++x) frame->baseAddress()[y * frame->bytesPerRow() + x] = static_cast<uint8_t>(x ^ y);
    const PixelBufferRef whole = VImageConvert::scale(frame, 320, 180);
    auto pool = media::PixelBufferPool::create({320, 180, PixelFormat::BGRA});
    PixelBufferRef first = VImageConvert::scaleInBands(frame, 320, 180, 2, pool.get());
    // first is still held, so the pool has to allocate again, which makes two allocations.
    PixelBufferRef second = VImageConvert::scaleInBands(frame, 320, 180, 2, pool.get());
    ASSERT_TRUE(whole && first && second);
    EXPECT_NE(first->baseAddress(), second->baseAddress());
    EXPECT_EQ(pool->allocationCount(), 2u);
    uint8_t* const firstMemory = first->baseAddress();
    // Letting go of the last reference is what gives the memory back. The address was saved before
    // this, to recognise it in third.
    first.reset();
    PixelBufferRef third = VImageConvert::scaleInBands(frame, 320, 180, 2, pool.get());
    ASSERT_TRUE(third);
    EXPECT_EQ(third->baseAddress(), firstMemory);
    EXPECT_EQ(pool->allocationCount(), 2u);
    // second is compared only now, after third was written, so this also shows that reusing memory
    // did not touch a buffer still held.
    for (const auto& scaled : {second, third})
        for (int y = 0; y < 180; ++y) ASSERT_EQ(std::memcmp(px(scaled, 0, y), px(whole, 0, y), 4 * 320), 0) << y;

    auto otherSize = media::PixelBufferPool::create({640, 360, PixelFormat::BGRA});
    EXPECT_TRUE(VImageConvert::scaleInBands(frame, 320, 180, 2, otherSize.get()));
    // The scale succeeds with memory from elsewhere, and the pool that does not fit makes no
    // allocation.
    EXPECT_EQ(otherSize->allocationCount(), 0u);
}
