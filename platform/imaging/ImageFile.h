// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Image files: PNG, JPEG, HEIC, WebP, BMP and GIF (first frame) are read;
// PNG, JPEG and HEIC are written. Everything is taken as sRGB; no colour
// management. Decoded images have straight alpha.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imaging/Image.h"

namespace velorin::imaging {

// Pictures larger than this many pixels are refused before decoding.
constexpr std::size_t kMaxImagePixels = std::size_t{1} << 27;
// Files larger than this are not read.
constexpr std::size_t kMaxImageFileBytes = std::size_t{256} << 20;

// The format is found from the data's first bytes. Nothing (and a log line)
// for data that is no supported picture or is damaged.
ImageRef decodeImage(const uint8_t* data, std::size_t size);
ImageRef readImageFile(const std::string& path);

enum class ImageFileError { none, unreadable, empty, tooLarge };
// The bytes of a regular file of at most kMaxImageFileBytes; none, with the
// reason in `error`, when there are none to read.
std::vector<uint8_t> readImageBytes(const std::string& path, ImageFileError* error = nullptr);
// The same for a picture wanted at `minWidth` x `minHeight` at most (a
// thumbnail): a format that can shrink while it decodes (JPEG, by 1/2, 1/4
// or 1/8) gives the smallest such picture that still covers that size on
// both sides, which is several times faster; other formats decode whole.
ImageRef decodeImage(const uint8_t* data, std::size_t size, int minWidth, int minHeight);
ImageRef readImageFile(const std::string& path, int minWidth, int minHeight);

enum class ImageFileFormat { png, jpeg, heic };

// Encodes 4-byte BGRA pixels with straight alpha. JPEG drops alpha and uses
// `quality` (1 to 100); HEIC uses it too. Empty on failure, including HEIC
// when no HEVC encoder is available at run time.
std::vector<uint8_t> encodeImage(const Buffer& bgra, ImageFileFormat format, int quality = 90);
bool heicEncoderAvailable();

// Writes `bytes` to a temporary file beside `path`, then renames it over
// `path`, so readers never see a partly written file. False (and a log line)
// when anything fails, with the system's words for a file that could not be
// written in `cause` (when given); the temporary file is removed then.
bool writeFileAtomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* cause = nullptr);

}  // namespace velorin::imaging
