// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A machine for the v4l2loopback set-up in a temporary folder: its dev/ holds
// nodes as plain files whose content is their card name, and a fake
// administrator runs the helper's work there, its modprobe making the node
// it was asked for and marking the module loaded.

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/privileged/Privileged.h"
#include "platform/sysext/LoopbackModule.h"

namespace velorin::test {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

inline std::string kernelRelease() {
    utsname name{};
    uname(&name);
    return name.release;
}

// The root's node named "Velorin IO", if any.
inline std::optional<std::string> findFakeNode(const std::string& root) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + "/dev", error))
        if (entry.path().filename().string().rfind("video", 0) == 0 &&
            readFile(entry.path()) == sysext::kLoopbackCardName)
            return entry.path().string();
    return std::nullopt;
}

// Lists the module for the running kernel, as an installed v4l2loopback-dkms does.
inline void installFakeModule(const std::string& root) {
    writeFile(root + "/lib/modules/" + kernelRelease() + "/modules.dep",
              "kernel/drivers/media/v4l2-core/videodev.ko.xz:\nupdates/dkms/v4l2loopback.ko.xz: videodev.ko\n");
}

struct FakeAdministrator : privileged::CommandRunner {
    std::string root;
    std::optional<int> answer;  // an exit status in place of running the helper
    std::mutex mutex;
    std::vector<std::vector<std::string>> commands;
    std::vector<std::string> modprobeArguments;

    privileged::Result run(const std::vector<std::string>& argv, bool asAdministrator) override {
        {
            std::lock_guard lock(mutex);
            commands.push_back(argv);
        }
        privileged::Result result;
        if (!asAdministrator) return result;
        sysext::HelperMachine machine;
        machine.root = root;
        machine.administrator = true;
        machine.modprobe = [this](const std::vector<std::string>& arguments) {
            {
                std::lock_guard lock(mutex);
                modprobeArguments = arguments;
            }
            const std::string number = arguments.at(1).substr(std::string("video_nr=").size());
            // Made whole under another name and moved in, so that a watch of
            // dev/ sees the finished node.
            writeFile(root + "/dev/.node", sysext::kLoopbackCardName);
            std::filesystem::rename(root + "/dev/.node", root + "/dev/video" + number);
            std::filesystem::create_directories(root + "/sys/module/v4l2loopback");
            return true;
        };
        result.exitCode = answer ? *answer : static_cast<int>(sysext::runLoopbackHelper(argv, machine));
        result.succeeded = result.exitCode == 0;
        return result;
    }
    std::size_t prompts() {
        std::lock_guard lock(mutex);
        return commands.size();
    }
};

}  // namespace velorin::test
