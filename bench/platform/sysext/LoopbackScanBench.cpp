// SPDX-License-Identifier: GPL-3.0-or-later
// The look for the "Velorin IO" node that every activation makes: the V4L2
// scan of this machine's /dev, and the whole node step of an activation when
// the node is there (it must stay well under 5 ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/sysext/LoopbackModule.h"
#include "platform/sysext/SystemExtensions.h"

namespace velorin::sysext {
namespace {

void BM_ScanDevForTheNode(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(findLoopbackNode(kLoopbackCardName));
}
BENCHMARK(BM_ScanDevForTheNode)->Unit(benchmark::kMicrosecond);

void BM_NodeStepWithTheNodePresent(benchmark::State& state) {
    char pattern[] = "/tmp/velorin-scan-bench-XXXXXX";
    if (!mkdtemp(pattern)) return state.SkipWithError("no temporary folder");
    const std::string base = pattern;
    Manager::Options options;
    options.extensionFolder = base;
    options.stateFile = base + "/SystemExtensions.state";
    options.loopback.cardName = kLoopbackCardName;
    // The real scan of /dev, answered as if it found the node.
    options.loopback.findNode = [] {
        benchmark::DoNotOptimize(findLoopbackNode(kLoopbackCardName));
        return std::optional<std::string>("/dev/video0");
    };
    Manager manager(options);
    for (auto _ : state) manager.setUpLoopbackNode(Request::activationRequest("VelorinXExtension", nullptr), true);
    std::filesystem::remove_all(base);
}
BENCHMARK(BM_NodeStepWithTheNodePresent)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velorin::sysext
