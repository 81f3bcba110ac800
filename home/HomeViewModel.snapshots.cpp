// SPDX-License-Identifier: GPL-3.0-or-later
// The record, pause-and-resume and snapshot buttons. SnapshotRecordController
// does the work on the composed frames; what it reports on the main thread
// becomes the published recording, count-down and snapshot state.
#include "core/SettingManager.h"
#include "home/HomeViewModel.h"

namespace velorin {

bool HomeViewModel::toggleRecording() { return snapshotRecord_->toggleRecording(); }

void HomeViewModel::toggleRecordPause() {
    snapshotRecord_->toggleRecordPause(SettingManager::shareSettingManager().recordDelay());
}

bool HomeViewModel::takeSnapshot() { return snapshotRecord_->snapshotButton(); }

void HomeViewModel::recordStateChanged(bool recording, bool recordPlay) {
    setRecording(recording);
    setRecordPlay(recordPlay);
}

void HomeViewModel::recordTimeChanged(const std::string& recordTimeStr) { setRecordTimeStr(recordTimeStr); }

void HomeViewModel::countDownChanged(const std::string& delay, bool showDelay) {
    setDelay(delay);
    setShowDelay(showDelay);
}

void HomeViewModel::snapshotFinished(const std::optional<std::string>&) { setShowSnapshotSuccessTip(true); }

// Audio hub link events: the microphone's channel connects or goes, and the
// recorder's sound observer follows it.
void HomeViewModel::raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) {
    snapshotRecord_->microphone()->raiseEventFromRemoteEndpoint(channel, action, args);
}

}  // namespace velorin
