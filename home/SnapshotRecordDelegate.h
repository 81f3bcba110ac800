// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the snapshot and recording control publishes; every call comes on the
// main thread. The home controller turns them into its published properties.

#include <string>

namespace velorin {

// How a snapshot ended.
struct SnapshotResult {
    enum class Outcome {
        saved,          // `path` is the file written
        nothingToSave,  // no picture was composed: nothing is shown to save
        unknownFormat,  // the snapshot format is none the writer knows
        notEncoded,     // the picture could not be encoded in that format
        notWritten,     // the file could not be written; `cause` says why
    };
    Outcome outcome = Outcome::saved;
    std::string path;   // the file written, or the one that was to be written
    std::string cause;  // the system's own words, when not written

    bool saved() const { return outcome == Outcome::saved; }
    bool operator==(const SnapshotResult&) const = default;
};

class SnapshotRecordDelegate {
public:
    virtual ~SnapshotRecordDelegate() = default;
    // The (recording, recordPlay) pair after every change.
    virtual void recordStateChanged(bool recording, bool recordPlay) = 0;
    // A start is under way (its file is being opened), or no longer.
    virtual void recordStartUnderWay(bool /*starting*/) {}
    // The file of a recording that ended is being saved, or no longer.
    virtual void recordFinishUnderWay(bool /*finishing*/) {}
    virtual void recordTimeChanged(const std::string& recordTimeStr) = 0;
    // The count-down number and whether it is shown over the preview.
    virtual void countDownChanged(const std::string& delay, bool showDelay) = 0;
    // A snapshot has ended: written, failed, or with nothing to save. The
    // snapshot notice says which.
    virtual void snapshotFinished(const SnapshotResult& result) = 0;
    // The notice of how the last recording ended or failed to start, in the
    // person's words; empty when there is none (a recording started since).
    virtual void showRecordNotice(const std::string& notice) = 0;
    // The microphone a recording records from (its unique id), when it
    // starts and when another takes over; empty for none.
    virtual void microphoneInUse(const std::string& /*uniqueID*/) {}
};

}  // namespace velorin
