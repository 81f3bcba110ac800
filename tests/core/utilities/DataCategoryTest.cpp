// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cmath>

#include "core/ColorHalvo.h"
#include "core/DataCategory.h"
#include "core/FontHalvo.h"

using namespace velorin;
using namespace velorin::DataCategory;

// Checks the byte helpers of DataCategory and the colour and font constructors against fixed
// vectors and round trips. Encoders are compared with literal results, and most decoders get
// encoded data back as input. A decoder's result can be absent, so EXPECT_FALSE on one means the
// input was refused, which differs from an empty result. The tests share no state and can run in
// any order.
TEST(DataCategory, Base32Rfc4648VectorsWithoutPadding) {
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},          {"f", "MY"},           {"fo", "MZXQ"},          {"foo", "MZXW6"},
        {"foob", "MZXW6YQ"}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI"},
    };
    // The first row also shows that empty text decodes to an empty value, not to a refusal.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base32String(fromText(plain)), encoded);
        EXPECT_EQ(dataWithBase32String(encoded), fromText(plain));
    }
    // Four bytes make seven characters, so one '=' fills the group of eight; the decoder takes it
    // although the encoder writes none.
    EXPECT_EQ(dataWithBase32String("MZXW6YQ="), fromText("foob"));
    EXPECT_EQ(dataWithBase32String("mzxw6"), fromText("foo"));
    EXPECT_FALSE(dataWithBase32String("MZ1W6"));  // '1' is not in the alphabet
    // Three characters carry 15 bits, but one byte encodes to two characters and two bytes to
    // four.
    EXPECT_FALSE(dataWithBase32String("MZX"));    // impossible length
}

TEST(DataCategory, CobsVectors) {
    auto bytes = [](std::initializer_list<int> v) {
        Bytes b;
        for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
        return b;
    };
    const std::pair<Bytes, Bytes> vectors[] = {
        {bytes({}), bytes({})},
        {bytes({0x00}), bytes({0x01, 0x01})},
        {bytes({0x00, 0x00}), bytes({0x01, 0x01, 0x01})},
        {bytes({0x11, 0x22, 0x00, 0x33}), bytes({0x03, 0x11, 0x22, 0x02, 0x33})},
        {bytes({0x11, 0x22, 0x33, 0x44}), bytes({0x05, 0x11, 0x22, 0x33, 0x44})},
        {bytes({0x11, 0x00, 0x00, 0x00}), bytes({0x02, 0x11, 0x01, 0x01, 0x01})},
    };
    // A code byte is one more than the count of data bytes after it, and a zero is implied between
    // blocks: 11 22 00 33 becomes 03 11 22, then 02 33.
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(encodeCOBS(plain), encoded);
        EXPECT_EQ(decodeCOBS(encoded), plain);
    }
    // Runs of 254 and 255 non-zero bytes: one full block, then a block of one.
    Bytes run255(255);
    // The values run from 1 to 255, so no zero splits the run.
    for (int i = 0; i < 255; ++i) run255[i] = static_cast<std::uint8_t>(i + 1);
    Bytes run254(run255.begin(), run255.end() - 1);
    Bytes e254 = encodeCOBS(run254);
    // One code byte plus 254 data bytes; no empty block follows a full one that ends the data.
    EXPECT_EQ(e254.size(), 255u);
    EXPECT_EQ(e254[0], 0xFF);
    Bytes e255 = encodeCOBS(run255);
    EXPECT_EQ(e255.size(), 257u);
    // Code 0xFF at 0, data at 1 to 254, then code 0x02 at 255 for the one byte left: 257 bytes in
    // all.
    EXPECT_EQ(e255[255], 0x02);
    EXPECT_EQ(decodeCOBS(e254), run254);
    EXPECT_EQ(decodeCOBS(e255), run255);
    EXPECT_FALSE(decodeCOBS(bytes({0x05, 0x11})));  // block longer than the data
    // The block 02 11 is complete, so the 00 stands where a code byte belongs, and no code is
    // zero.
    EXPECT_FALSE(decodeCOBS(bytes({0x02, 0x11, 0x00})));
}

TEST(DataCategory, ZlibAndGzipRoundTripsAndDamage) {
    Bytes text;
    for (int i = 0; i < 100000; ++i) text.push_back(static_cast<std::uint8_t>("velorin "[i % 8]));
    Bytes noise(50000);
    // Computed noise is the same on each run and lacks the eight-byte repeat of the text input.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    for (const Bytes* input : {&text, &noise}) {
        auto z = zlibDeflate(*input);
        auto g = gzipDeflate(*input);
        ASSERT_TRUE(z && g);
        // 0x78 opens a zlib stream with a 32 KB window, and 0x1f is the first magic byte of gzip.
        EXPECT_EQ(z->at(0), 0x78);
        EXPECT_EQ(g->at(0), 0x1f);
        EXPECT_EQ(zlibInflate(*z), *input);
        EXPECT_EQ(gzipInflate(*g), *input);
        EXPECT_EQ(gzipInflate(*z), *input);  // gzip inflation also reads zlib
        Bytes damaged = *z;
        // XOR with a non-zero value is sure to change the byte, and the middle lies past the
        // header, so the header alone cannot reveal the damage.
        damaged[damaged.size() / 2] ^= 0xFF;
        damaged[damaged.size() / 2 + 1] ^= 0x55;
        EXPECT_FALSE(zlibInflate(damaged));
        // Half a stream has to be refused, not returned as the part that could be inflated.
        Bytes cut(g->begin(), g->begin() + static_cast<long>(g->size() / 2));
        EXPECT_FALSE(gzipInflate(cut));
    }
    // Empty input gives empty output without a header, and inflating nothing gives nothing.
    EXPECT_EQ(zlibDeflate({}), Bytes{});
    EXPECT_EQ(gzipInflate({}), Bytes{});
    EXPECT_FALSE(zlibInflate(fromText("not a stream")));
}

TEST(DataCategory, SmallHelpers) {
    EXPECT_TRUE(bytesEqual(std::nullopt, std::nullopt));
    EXPECT_FALSE(bytesEqual(fromText("ab"), std::nullopt));
    EXPECT_FALSE(bytesEqual(fromText("ab"), fromText("abc")));
    EXPECT_TRUE(bytesEqual(fromText("ab"), fromText("ab")));
    EXPECT_EQ(dataToHex({0x0a, 0xff}), "0AFF");
    EXPECT_EQ(intToBytes(1), (Bytes{0, 0, 0, 1}));
    // Big-endian, low 32 bits: the leading 0x11 is dropped.
    EXPECT_EQ(intToBytes(0x1122334455), (Bytes{0x22, 0x33, 0x44, 0x55}));
    EXPECT_EQ(dataToHex(sha1(fromText("abc"))), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    // The explicit length 6 keeps the embedded zeros. Index 3 is 'c', and the result is start 3
    // and length 2, without the terminator.
    auto r = rangeOfNullTerminatedBytesFrom(fromText(std::string("ab\0cd\0", 6)), 3);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (std::pair<std::size_t, std::size_t>{3, 2}));
    EXPECT_FALSE(rangeOfNullTerminatedBytesFrom(fromText("abc"), 0));
    EXPECT_EQ(base64String(fromText("foobar")), "Zm9vYmFy");
    EXPECT_EQ(dataWithBase64String("Zm9vYg=="), fromText("foob"));
}

TEST(DataCategory, AesCarriesItsIvAndRejectsTampering) {
    Bytes plain = fromText("0123456789abcdef!");
    auto sealed = AES256EncryptWithKey(plain, "a key longer than thirty-two bytes, cut");
    ASSERT_TRUE(sealed);
    // 17 bytes are padded to two blocks of 16, with the 16-byte IV in front.
    EXPECT_EQ(sealed->size(), 16u + 32u);
    EXPECT_EQ(AES256DecryptWithKey(*sealed, "a key longer than thirty-two bytes, cut"), plain);
    // The two keys differ only past their 32nd byte, so they count as the same key.
    EXPECT_EQ(AES256DecryptWithKey(*sealed, "a key longer than thirty-two bytes, other end"), plain);
    EXPECT_FALSE(AES256DecryptWithKey(Bytes(15), "k"));
    // 40 bytes leave 24 after the IV, which is not a whole number of blocks.
    EXPECT_FALSE(AES256DecryptWithKey(Bytes(40), "k"));
}

TEST(ColorAndFont, PaletteConstructorsAndFontNames) {
    using namespace ColorHalvo;
    EXPECT_EQ(HX_ThemeColor(), (Color{1, 1, 1, 1}));
    EXPECT_EQ(HX_WarnTextColor(), colorWithHexValue(0xFF2149));
    EXPECT_DOUBLE_EQ(HX_LineColor().alpha, 0.2);
    EXPECT_DOUBLE_EQ(HX_MainChooseHoverColor().alpha, 0.7);
    EXPECT_DOUBLE_EQ(HX_LayOutNormal().alpha, 0.3);
    EXPECT_EQ(HX_SettingBGColor12(), (Color{0, 0, 0, 1}));
    EXPECT_EQ(hexColor()(0x00FF00), (Color{0, 1, 0, 1}));
    // Out-of-range channels are clamped: 300 to 255, -5 to 0 and alpha 2 to 1.
    EXPECT_EQ(rgbaColor()(300, -5, 255, 2), (Color{1, 0, 1, 1}));
    EXPECT_DOUBLE_EQ(checkedNum(-1), 0);
    Color random = RandomColor();
    EXPECT_DOUBLE_EQ(random.alpha, 1);
    // The random red is a whole number of 255ths.
    EXPECT_DOUBLE_EQ(random.red * 255, std::round(random.red * 255));

    using namespace FontHalvo;
    EXPECT_EQ(RA_BoldFontWithSize(14).fontconfigName(), "DejaVu Sans:style=Bold:size=14");
    EXPECT_EQ(RA_RegularFontWithSize(17.5).pattern, RA_RegularName());
    // The regular face changes to the thin one somewhere above 17.5 and no later than 18.
    EXPECT_EQ(RA_RegularFontWithSize(18).pattern, RA_ThinName());
    EXPECT_EQ(RA_MediumFontWithSize(12).size, 12);
}
