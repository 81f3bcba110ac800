// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures for the views made from frames: a copy of a 'BGRA' pixel buffer as
// a still image (the frame's buffer goes on down the road untouched).
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

// Nothing for a null buffer or one that is not 'BGRA'.
imaging::ImageRef imageFromPixelBuffer(const media::PixelBufferRef& buffer);

}  // namespace velorin
