// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "tests/support/H264StreamMaker.h"
#include "tests/support/PhoneWire.h"

using namespace velorin::testing;

// Checks two helpers of the tests against fixed expectations: packing a phone message and reading
// its header back, and making an H.264 stream whose units come in a known order.
TEST(PhoneWire, HeaderIsFourBigEndianFieldsThenTheBody) {
    const std::vector<uint8_t> body{0xAA, 0xBB};
    const auto message = packMessage(202, body, 3);
    const std::vector<uint8_t> want{0, 0, 0, 5, 0, 0, 0, 202, 0, 0, 0, 3, 0, 0, 0, 2, 0xAA, 0xBB};
    EXPECT_EQ(message, want);
    const auto header = readHeader(message);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->version, 5u);
    EXPECT_EQ(header->type, 202u);
    EXPECT_EQ(header->tag, 3u);
    EXPECT_EQ(header->bodySize, 2u);
    // The four fields take 16 bytes, so 15 are one too few and give no header.
    EXPECT_FALSE(readHeader(std::span(message).first(15)));
    EXPECT_EQ(packMessage(700, {}).size(), kWireHeaderSize);
}

TEST(H264StreamMaker, GivesParameterSetsBeforeEveryIdrAndOneUnitPerBody) {
    H264StreamMaker maker({.width = 320, .height = 240, .keyInterval = 3});
    const auto units = maker.makeStream(6);
    std::vector<int> types;
    for (const Unit& u : units) {
        ASSERT_GE(u.size(), 5u);
        EXPECT_EQ((std::vector<uint8_t>(u.begin(), u.begin() + 4)), (std::vector<uint8_t>{0, 0, 0, 1}));
        types.push_back(H264StreamMaker::nalType(u));
    }
    // Six frames with a key interval of 3 make two groups, each with its parameter sets (7, 8), an
    // IDR (5) and two further frames (1, 1): ten units.
    EXPECT_EQ(types, (std::vector<int>{7, 8, 5, 1, 1, 7, 8, 5, 1, 1}));
    const Unit body = H264StreamMaker::parameterSetBody(units[0], units[1]);
    EXPECT_EQ(body.size(), units[0].size() + units[1].size());
}
