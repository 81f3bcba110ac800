// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The X clients (connections) that some processes have open, as the server
// tells them through the X-Resource extension. The server gives each client a
// range of resource ids, and every window a client makes has an id in its
// client's range; so whether one of these clients made a window is known
// from the window's id alone, whichever connection of the process (a
// toolkit's, a capturer's) made it.

#include <cstdint>
#include <vector>

#include "platform/screen/XConnection.h"

namespace velorin::screen {

class ProcessClients {
public:
    // The clients the processes have open now. Empty when the server cannot
    // tell (no X-Resource 1.2, or a connection from another machine, whose
    // process the server does not know).
    static ProcessClients query(XConnection& connection, const std::vector<int32_t>& processIDs);

    bool empty() const { return bases_.empty(); }
    // Whether one of these clients made the resource `id`. Asks the server nothing.
    bool made(XID id) const;

private:
    std::vector<XID> bases_;
    XID mask_ = 0;  // the id bits a client chooses; the same for every client of a server
};

}  // namespace velorin::screen
