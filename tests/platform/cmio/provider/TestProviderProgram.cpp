// SPDX-License-Identifier: GPL-3.0-or-later
// The test provider as a process of its own: publishes its one camera under
// the service name given as the first argument and prints each call its
// sources get ("start source", "stop sink", "connect", ...), one a line,
// until it is ended by its pid.

#include <cstdio>
#include <thread>

#include "platform/cmio/TestProvider.h"

using namespace velorin::cmio;

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    auto provider = test::TestProvider::make(argc > 1 ? argv[1] : "velorin-test");
    if (!Provider::startService(provider->provider)) {
        std::printf("not started\n");
        return 2;
    }
    std::printf("ready\n");
    std::size_t printed = 0;
    for (;;) {
        const auto events = provider->journal.all();
        for (; printed < events.size(); ++printed) std::printf("%s\n", events[printed].c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
