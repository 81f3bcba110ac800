// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-format coders behind ImageFile.h (internal to this layer).

#include <cstdint>
#include <vector>

#include "platform/imaging/Image.h"

namespace velorin::imaging::codecs {

// True when a width x height picture may be decoded.
bool acceptableSize(long long width, long long height);

ImageRef decodePng(const uint8_t* data, std::size_t size);
// Shrunk while decoding to the smallest size that covers minWidth x
// minHeight (0 x 0: the whole picture).
ImageRef decodeJpeg(const uint8_t* data, std::size_t size, int minWidth = 0, int minHeight = 0);
ImageRef decodeHeic(const uint8_t* data, std::size_t size);
ImageRef decodeWebp(const uint8_t* data, std::size_t size);
ImageRef decodeGif(const uint8_t* data, std::size_t size);
ImageRef decodeBmp(const uint8_t* data, std::size_t size);

std::vector<uint8_t> encodePng(const Buffer& bgra);
std::vector<uint8_t> encodeJpeg(const Buffer& bgra, int quality);
std::vector<uint8_t> encodeHeic(const Buffer& bgra, int quality);
bool heicEncoderAvailable();

}  // namespace velorin::imaging::codecs
