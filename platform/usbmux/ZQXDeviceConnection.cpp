// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/usbmux/ZQXDeviceConnection.h"

#include "platform/log/Log.h"

namespace velorin::usbmux {

// Keeps one process-wide instance, never destroyed, whose atomic flag lets only the first
// startListen() call write its log line.
ZQXDeviceConnection& ZQXDeviceConnection::singleton() {
    static ZQXDeviceConnection* instance = new ZQXDeviceConnection();
    return *instance;
}

void ZQXDeviceConnection::startListen() {
    if (listening_.exchange(true)) return;
    log::info("Device connection listening");
}

}  // namespace velorin::usbmux
