// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ProcessClients.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

#include <algorithm>

namespace velorin::screen {

// Joins two server replies, the id range of each client and the process behind each client, and
// keeps the range bases of clients whose process is in the list. Later lookups then need only a
// mask and a search. A failed range query yields an empty result, which callers can test with
// empty().
ProcessClients ProcessClients::query(XConnection& c, const std::vector<int32_t>& processIDs) {
    ProcessClients clients;
    if (processIDs.empty() || c.isLost() || !c.hasXRes()) return clients;
    ::Display* d = c.display();
    ErrorTrap trap(d);
    // Every client's id range...
    int count = 0;
    XResClient* ranges = nullptr;
    if (!XResQueryClients(d, &count, &ranges) || trap.failed() || !ranges) {
        if (ranges) XFree(ranges);
        return clients;
    }
    // ... and the process of every client that the server knows one of.
    XResClientIdSpec all{0, XRES_CLIENT_ID_PID_MASK};
    long idCount = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(d, 1, &all, &idCount, &ids) == Success && !trap.failed()) {
        for (long i = 0; i < idCount; ++i) {
            if (XResGetClientIdType(&ids[i]) != XRES_CLIENT_ID_PID) continue;
            const pid_t pid = XResGetClientPid(&ids[i]);
            if (pid < 0 || std::find(processIDs.begin(), processIDs.end(), pid) == processIDs.end()) continue;
            for (int j = 0; j < count; ++j) {
                const XID mask = ranges[j].resource_mask;
                // Only the bits above the mask identify a client, so both sides are stripped of
                // the bits it chooses itself.
                if ((ids[i].spec.client & ~mask) != (ranges[j].resource_base & ~mask)) continue;
                clients.bases_.push_back(ranges[j].resource_base & ~mask);
                clients.mask_ = mask;
                break;
            }
        }
    }
    if (ids) XResClientIdsDestroy(idCount, ids);
    XFree(ranges);
    return clients;
}

bool ProcessClients::made(XID id) const {
    if (id == 0) return false;
    // With mask 0x1FFFFF, window 0x2400007 reduces to base 0x2400000, which matches if that client
    // was recorded.
    const XID base = id & ~mask_;
    return std::find(bases_.begin(), bases_.end(), base) != bases_.end();
}

}  // namespace velorin::screen
