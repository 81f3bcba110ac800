// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Watches the device folder for the v4l2loopback node the camera is mirrored
// into, so that loading the module after the extension started (or removing
// it) starts (or stops) the mirror. inotify reports each video node that is
// made, removed or given its permissions (udev sets them just after making
// the node); every such event looks for the node again, and a change of the
// answer is reported.
//
// Threads: the events are read and the reports made on the global queue, one
// at a time, the first (when a node is there already) before the constructor
// returns on the constructing thread. Once the destructor has returned, no
// report runs.

#include <functional>
#include <optional>
#include <string>

#include "platform/ipc/FdWatcher.h"

namespace velorin {

class LoopbackWatch {
public:
    using Find = std::function<std::optional<std::string>(const std::string& folder)>;
    using Changed = std::function<void(const std::optional<std::string>& node)>;

    struct Options {
        std::string folder = "/dev";
        Find find;  // the node in `folder`, or nothing
    };

    LoopbackWatch(Options options, Changed changed);
    ~LoopbackWatch();
    LoopbackWatch(const LoopbackWatch&) = delete;
    LoopbackWatch& operator=(const LoopbackWatch&) = delete;

    // Whether the folder is watched (inotify could be set up on it).
    bool watching() const { return inotifyFd_ >= 0; }

private:
    void readEvents();
    void look();

    Options options_;
    Changed changed_;
    std::optional<std::string> node_;  // the last answer reported
    int inotifyFd_ = -1;
    ipc::FdWatcher::Watch watch_;
};

}  // namespace velorin
