// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SnapshotRecordModel.h"

namespace velorin {

// Turns the reports of the recorder into writes of the published properties. A report of two
// values sets them in turn, so between the writes a view may see new beside old.
void SnapshotRecordModel::recordStateChanged(bool recording, bool recordPlay) {
    setRecording(recording);
    setRecordPlay(recordPlay);
}

void SnapshotRecordModel::recordTimeChanged(const std::string& recordTimeStr) { setRecordTimeStr(recordTimeStr); }

void SnapshotRecordModel::countDownChanged(const std::string& delay, bool showDelay) {
    setDelay(delay);
    setShowDelay(showDelay);
}

void SnapshotRecordModel::snapshotFinished(const SnapshotResult& result) {
    setSnapshotResult(result);
    setShowSnapshotSuccessTip(true);
}

}  // namespace velorin
