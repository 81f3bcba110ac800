// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame message of the frame server, checked and made readable: raw UYVY
// bytes, or an NV12 surface mapped read-only from its shared memory. Every
// size, plane and offset is checked against what was received before a byte
// is read; a message that does not add up is refused with a reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/machport/Message.h"

namespace velorin {

constexpr int kVirtualCamMaxDimension = 8192;
// Largest frame message the plug-in reads: an 8192 x 4096 UYVY frame and its header.
constexpr std::size_t kVirtualCamMaxMessage = std::size_t(8192) * 4096 * 2 + 1024;

struct VirtualCamFrame {
    enum class Form { uyvy, nv12 };
    Form form = Form::uyvy;
    int width = 0;
    int height = 0;
    uint64_t timestamp = 0;
    uint32_t fpsNumerator = 0;
    uint32_t fpsDenominator = 0;
    const uint8_t* planes[2] = {nullptr, nullptr};
    std::size_t bytesPerRow[2] = {0, 0};
    std::size_t planeCount = 0;
    // The surface's id for the release message (NV12 only; 0 for raw bytes).
    uint64_t surfaceId = 0;

    // Bytes in one row of plane `i` that hold pixels.
    std::size_t rowBytes(std::size_t i) const;
    int rows(std::size_t i) const;

    // Reads message `message` (id 2); nothing, with `why` set, when it is not a
    // well-formed frame. The frame keeps what it points into alive.
    static std::shared_ptr<VirtualCamFrame> read(machport::ReceivedMessage message, std::string& why);

private:
    std::shared_ptr<void> keep_;
};

}  // namespace velorin
