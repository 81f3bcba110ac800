// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Status.h"

namespace velorin::cmio {

// Turns a status into a fixed string literal, which the caller must not free.
const char* describe(Status s) {
    // No default case, so compilers that check enum switches can point out a new status without a
    // text.
    switch (s) {
        case Status::ok: return "no error";
        case Status::badObject: return "no such object";
        case Status::unknownProperty: return "unknown property";
        case Status::badPropertySize: return "wrong property data size";
        case Status::illegalOperation: return "operation not allowed";
        case Status::notAuthorized: return "not authorized to start the stream";
        case Status::deviceUnavailable: return "device unavailable";
        case Status::timedOut: return "no answer from the camera provider";
        case Status::failed: return "the operation failed";
    }
    // Reached by a number cast to Status that matches no enumerator.
    return "unknown error";
}

}  // namespace velorin::cmio
