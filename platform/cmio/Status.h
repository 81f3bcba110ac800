// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Result codes of the virtual-camera layer, on both sides. Non-zero codes are
// four-character codes so that logged numbers read back as text.

#include <cstdint>

#include "platform/media/PixelFormat.h"

namespace velorin::cmio {

enum class Status : int32_t {
    ok = 0,
    badObject = static_cast<int32_t>(media::fourCC("!obj")),
    unknownProperty = static_cast<int32_t>(media::fourCC("who?")),
    badPropertySize = static_cast<int32_t>(media::fourCC("!siz")),
    illegalOperation = static_cast<int32_t>(media::fourCC("nope")),
    notAuthorized = static_cast<int32_t>(media::fourCC("!aut")),
    deviceUnavailable = static_cast<int32_t>(media::fourCC("!dev")),
    timedOut = static_cast<int32_t>(media::fourCC("time")),
    failed = static_cast<int32_t>(media::fourCC("fail")),
};

inline int32_t code(Status s) { return static_cast<int32_t>(s); }
const char* describe(Status s);

}  // namespace velorin::cmio
