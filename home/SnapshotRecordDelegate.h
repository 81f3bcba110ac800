// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the snapshot and recording control publishes; every call comes on the
// main thread. The home controller turns them into its published properties.

#include <optional>
#include <string>

namespace velorin {

class SnapshotRecordDelegate {
public:
    virtual ~SnapshotRecordDelegate() = default;
    // The (recording, recordPlay) pair after every change.
    virtual void recordStateChanged(bool recording, bool recordPlay) = 0;
    virtual void recordTimeChanged(const std::string& recordTimeStr) = 0;
    // The count-down number and whether it is shown over the preview.
    virtual void countDownChanged(const std::string& delay, bool showDelay) = 0;
    // A snapshot has been handled: the file written, or nothing when writing
    // failed. The snapshot notice is shown in both cases.
    virtual void snapshotFinished(const std::optional<std::string>& path) = 0;
};

}  // namespace velorin
