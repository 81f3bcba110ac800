// SPDX-License-Identifier: GPL-3.0-or-later
// velorin-loopback-setup: run by the application through pkexec, with no
// arguments, to make the "Velorin IO" v4l2loopback node and keep it across
// restarts. It reads nothing from its caller and refuses any argument.
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/process/Process.h"
#include "platform/sysext/LoopbackModule.h"

int main(int argc, char** argv) {
    using namespace velorin;
    const std::vector<std::string> arguments(argv, argv + argc);
    sysext::HelperMachine machine;
    machine.administrator = geteuid() == 0;
    machine.modprobe = [](const std::vector<std::string>& modprobeArguments) {
        std::vector<std::string> command{"/sbin/modprobe"};
        command.insert(command.end(), modprobeArguments.begin(), modprobeArguments.end());
        return process::run(command, process::Options(std::chrono::seconds(60))).succeeded();
    };
    return static_cast<int>(sysext::runLoopbackHelper(arguments, machine));
}
