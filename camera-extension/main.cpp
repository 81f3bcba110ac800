// SPDX-License-Identifier: GPL-3.0-or-later
// VelorinXExtension: publishes the virtual camera "Velorin IO" and serves it
// until the process is ended. It reads no files, settings or arguments.

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include "camera-extension/ExtensionProvider.h"
#include "platform/log/Log.h"

namespace {
// Lives for the whole process with its provider, device and streams.
std::shared_ptr<velorin::ExtensionProviderSource> providerSource;
}  // namespace

int main() {
    using namespace velorin;
    providerSource = ExtensionProviderSource::create();
    if (!cmio::Provider::startService(providerSource->provider)) {
        log::error("the camera provider could not start its service");
        return EXIT_FAILURE;
    }
    providerSource->startLoopbackMirror();
    for (;;) pause();
}
