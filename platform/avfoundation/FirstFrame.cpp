// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/FirstFrame.h"

#include <chrono>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/avfoundation/MovieDecoder.h"
#include "platform/imaging/Buffer.h"
#include "platform/imaging/Geometry.h"

namespace velorin::avfoundation {

namespace {

// Turns a local movie path into one upright picture: firstFrame opens a MovieDecoder, reads a
// single frame and, when the track carries a rotation, has turned() draw it into a second buffer.
// Failures leave through noFirstFrame, which fills the optional error text and yields the null
// result in one expression. The time limit travels into the decoder as its interruption callback.
media::PixelBufferRef noFirstFrame(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    return nullptr;
}

// A new buffer with `picture` turned clockwise by a quarter-turn multiple.
media::PixelBufferRef turned(const media::PixelBufferRef& picture, int degreesClockwise) {
    // A turn by 90 or 270 swaps the sides, so a 1920x1080 picture needs a 1080x1920 buffer; 180
    // keeps the size.
    const bool swapped = degreesClockwise == 90 || degreesClockwise == 270;
    auto upright = media::PixelBuffer::create(swapped ? picture->height() : picture->width(),
                                              swapped ? picture->width() : picture->height(), media::PixelFormat::BGRA);
    if (!upright) return nullptr;
    // Both locks last until the function returns, so the pixel memory stays accessible for the
    // whole rotation.
    media::PixelBufferLock source(picture, media::PixelBuffer::readOnly);
    media::PixelBufferLock target(upright);
    if (imaging::rotate(imaging::Buffer::of(*picture), imaging::Buffer::of(*upright), degreesClockwise) !=
        imaging::Error::none)
        return nullptr;
    return upright;
}

}  // namespace

media::PixelBufferRef firstFrame(const std::string& path, std::string* error, int timeoutSeconds) {
    const auto source = mediaSourceForUrl(path);
    if (!source || source->remote) return noFirstFrame(error, "The file \"" + path + "\" is not a local movie.");
    // Fixed before opening, and the decoder keeps the callback, so opening and reading the first
    // picture share one time budget.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    std::string why;
    // One decoding thread: a single picture comes soonest without a pool.
    auto decoder =
        MovieDecoder::open(*source, [deadline] { return std::chrono::steady_clock::now() > deadline; }, &why, 1);
    if (!decoder) return noFirstFrame(error, "The movie \"" + path + "\" cannot be opened: " + why);
    MovieFrame frame;
    switch (decoder->read(frame)) {
    case MovieDecoder::Result::frame: break;
    case MovieDecoder::Result::endOfFile: return noFirstFrame(error, "The movie \"" + path + "\" holds no picture.");
    case MovieDecoder::Result::failed:
        return noFirstFrame(error, "The first picture of \"" + path + "\" cannot be decoded.");
    }
    const int rotation = decoder->rotation();
    // The explicit move is needed because a member of a local is not moved implicitly by return.
    if (rotation == 0) return std::move(frame.pixelBuffer);
    auto upright = turned(frame.pixelBuffer, rotation);
    if (!upright) return noFirstFrame(error, "The first picture of \"" + path + "\" cannot be turned upright.");
    return upright;
}

}  // namespace velorin::avfoundation
