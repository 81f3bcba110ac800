// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The v4l2loopback node through which other programs read the camera, and
// the one fixed helper program that sets it up as administrator.
//
// Every path is taken under a machine root: "/" on a real machine, a
// temporary folder standing in for /dev, /sys, /etc and /lib/modules in tests.
//
// The helper takes no input: run with no argument as root it writes
// /etc/modprobe.d/velorin.conf and /etc/modules-load.d/velorin.conf (so the
// node comes back after a restart), then loads the module with our card name
// on a free device number. A module loaded already is never touched: the
// loopback devices of other programs stay as they are.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velorin::sysext {

inline constexpr const char* kLoopbackModule = "v4l2loopback";
inline constexpr const char* kLoopbackCardName = "Velorin IO";
// The helper's file name beside the application.
inline constexpr const char* kLoopbackHelperName = "velorin-loopback-setup";
inline constexpr const char* kModprobeConfig = "/etc/modprobe.d/velorin.conf";
inline constexpr const char* kModulesLoadConfig = "/etc/modules-load.d/velorin.conf";

// The helper's exit status. pkexec itself answers 126 (the prompt was
// dismissed) and 127 (not authorised), so the helper never uses those.
enum class HelperExit : int {
    done = 0,
    usage = 2,                   // something on its command line
    loadedUnderAnotherName = 3,  // the module is loaded without our card name
    moduleMissing = 4,           // no module for the running kernel
    failed = 5,                  // a file could not be written or modprobe failed
    notAdministrator = 6,
};
inline constexpr int kPromptDismissed = 126;
inline constexpr int kNotAuthorized = 127;

// The lines the helper writes, each ending in a line feed.
std::string modprobeConfigText();
std::string modulesLoadConfigText();

// The first /dev/video* node of the driver "v4l2 loopback" that takes output
// and whose card name is `cardName`.
std::optional<std::string> findLoopbackNode(const std::string& cardName, const std::string& devFolder = "/dev");

// root/sys/module/v4l2loopback exists.
bool loopbackModuleLoaded(const std::string& root);
// Loaded, or a module file listed for the running kernel (root/lib/modules/<release>).
bool loopbackModuleInstalled(const std::string& root);
// The smallest N without root/dev/videoN or root/sys/class/video4linux/videoN.
int freeVideoNumber(const std::string& root);

struct HelperMachine {
    std::string root = "/";
    bool administrator = false;
    // Runs modprobe with these arguments (after the program name); true on success.
    std::function<bool(const std::vector<std::string>& arguments)> modprobe;
};

// The helper's whole work; `arguments` is its command line, program name first.
HelperExit runLoopbackHelper(const std::vector<std::string>& arguments, const HelperMachine& machine);

}  // namespace velorin::sysext
