// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysext/LoopbackModule.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/files/AtomicWrite.h"
#include "platform/log/Log.h"

namespace velorin::sysext {

namespace {

// Finds the v4l2loopback video node with a given card name, tells whether the kernel module is
// loaded or installed, and does the set-up that needs an administrator. The look-ups only read
// below the folder they are given; runLoopbackHelper() is what writes. It puts both configuration
// files in place first and calls modprobe only for a module that is installed but not loaded yet.
// The card label comes from one function for both the file and the modprobe call, so the node gets
// the same name either way.
std::string cardLabelArgument() { return std::string("card_label=\"") + kLoopbackCardName + "\""; }

bool isVideoNodeName(const char* name) {
    // At least one digit must follow: "video0" passes, "video" and "video1a" do not.
    if (std::strncmp(name, "video", 5) != 0 || name[5] == '\0') return false;
    for (const char* p = name + 5; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

// The driver fills fixed-size fields; a search bounded by the size copes with one that has no
// terminating zero.
std::string fixedText(const uint8_t* bytes, std::size_t size) {
    const auto* end = std::find(bytes, bytes + size, uint8_t{0});
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(end - bytes));
}

bool isLoopbackOutput(int fd, const std::string& cardName) {
    v4l2_capability cap{};
    if (ioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
    // When the flag is set, device_caps describes this very node, while capabilities covers the
    // whole device with its other nodes.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    return fixedText(cap.driver, sizeof cap.driver) == "v4l2 loopback" &&
           fixedText(cap.card, sizeof cap.card) == cardName && (caps & V4L2_CAP_VIDEO_OUTPUT);
}

bool exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow links, so a dangling link still counts as a taken name.
    return lstat(path.c_str(), &st) == 0;
}

std::string kernelRelease() {
    utsname name{};
    return uname(&name) == 0 ? std::string(name.release) : std::string();
}

// Writes `text` to root + path whole: a reader never sees half a file, and
// no link planted at the name is followed.
bool writeConfig(const std::string& root, const std::string& path, const std::string& text) {
    // The leading slash has to go: joining "/tmp/m" with "/etc/a" would give "/etc/a" and leave
    // the machine root.
    const std::filesystem::path target = std::filesystem::path(root) / std::filesystem::path(path).relative_path();
    std::error_code ignored;
    // A folder that cannot be made shows up as a failed write just below, which is logged.
    std::filesystem::create_directories(target.parent_path(), ignored);
    std::string error;
    if (files::writeFileAtomically(target.string(), text, 0644, &error)) return true;
    log::error("cannot write " + target.string() + ": " + error);
    return false;
}

}  // namespace

std::string modprobeConfigText() {
    return std::string("options ") + kLoopbackModule + " exclusive_caps=1 " + cardLabelArgument() + "\n";
}

std::string modulesLoadConfigText() { return std::string(kLoopbackModule) + "\n"; }

std::optional<std::string> findLoopbackNode(const std::string& cardName, const std::string& devFolder) {
    DIR* dir = opendir(devFolder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir))
        if (isVideoNodeName(entry->d_name)) names.push_back(entry->d_name);
    closedir(dir);
    // Shorter names first gives numeric order: video2 comes before video10, which plain text order
    // would reverse.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const auto& name : names) {
        const std::string path = devFolder + "/" + name;
        // A node that cannot be opened for reading and writing, or whose name is a link, is passed
        // over rather than ending the search.
        const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        const bool match = isLoopbackOutput(fd, cardName);
        close(fd);
        if (match) return path;
    }
    return std::nullopt;
}

bool loopbackModuleLoaded(const std::string& root) {
    return exists(root + "/sys/module/" + kLoopbackModule);
}

bool loopbackModuleInstalled(const std::string& root) {
    if (loopbackModuleLoaded(root)) return true;
    const std::string release = kernelRelease();
    if (release.empty()) return false;
    // modules.dep lists every module of the kernel by its path.
    std::ifstream dep(root + "/lib/modules/" + release + "/modules.dep");
    // The leading slash makes the whole file name match, so a module whose name merely ends in
    // this one is not taken for it.
    const std::string file = std::string("/") + kLoopbackModule + ".ko";
    for (std::string line; std::getline(dep, line);) {
        const auto colon = line.find(':');
        const std::string path = line.substr(0, colon);
        const auto at = path.rfind(file);
        // Accepts "v4l2loopback.ko" and compressed forms such as "v4l2loopback.ko.xz". The length
        // is compared first, which keeps the index inside the path.
        if (at != std::string::npos && (at + file.size() == path.size() || path[at + file.size()] == '.')) return true;
    }
    return false;
}

int freeVideoNumber(const std::string& root) {
    for (int n = 0;; ++n) {
        const std::string name = "video" + std::to_string(n);
        // Both trees must lack the name: with video0 in /dev and video1 only in /sys, the answer
        // is 2.
        if (!exists(root + "/dev/" + name) && !exists(root + "/sys/class/video4linux/" + name)) return n;
    }
}

HelperExit runLoopbackHelper(const std::vector<std::string>& arguments, const HelperMachine& machine) {
    if (arguments.size() != 1) {
        log::error(std::string(kLoopbackHelperName) + " takes no arguments; refused");
        return HelperExit::usage;
    }
    if (!machine.administrator) {
        log::error(std::string(kLoopbackHelperName) + " must run as administrator");
        return HelperExit::notAdministrator;
    }
    // Written before the module is looked at, so the settings are there for the next start even
    // when this run stops at a loaded module. Manager::setUpLoopbackNode() compares these same
    // files to see that another prompt would achieve nothing.
    if (!writeConfig(machine.root, kModprobeConfig, modprobeConfigText()) ||
        !writeConfig(machine.root, kModulesLoadConfig, modulesLoadConfigText()))
        return HelperExit::failed;
    if (loopbackModuleLoaded(machine.root)) {
        log::error(std::string(kLoopbackModule) + " is loaded already; it is left as it is");
        return HelperExit::loadedUnderAnotherName;
    }
    if (!loopbackModuleInstalled(machine.root)) {
        log::error(std::string("no ") + kLoopbackModule + " module for the running kernel");
        return HelperExit::moduleMissing;
    }
    const std::vector<std::string> modprobe{kLoopbackModule,
                                            "video_nr=" + std::to_string(freeVideoNumber(machine.root)),
                                            "exclusive_caps=1", cardLabelArgument()};
    if (!machine.modprobe || !machine.modprobe(modprobe)) {
        log::error(std::string("modprobe ") + kLoopbackModule + " failed");
        return HelperExit::failed;
    }
    return HelperExit::done;
}

}  // namespace velorin::sysext
