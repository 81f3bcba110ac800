// SPDX-License-Identifier: GPL-3.0-or-later
// The record, pause-and-resume and snapshot buttons. SnapshotRecordController
// does the work on the composed frames; what it reports on the main thread
// goes to the snapshot-record model, whose state the controller forwards.
#include "core/SettingManager.h"
#include "home/HomeViewModel.h"

namespace velorin {

bool HomeViewModel::toggleRecording() {
    // The microphone chosen in the list; the default input when none is.
    return snapshotRecord_->toggleRecording(selectedMicrophoneID());
}

void HomeViewModel::toggleRecordPause() {
    snapshotRecord_->toggleRecordPause(SettingManager::shareSettingManager().recordDelay());
}

bool HomeViewModel::takeSnapshot() { return snapshotRecord_->snapshotButton(); }

// Audio hub link events: the microphone's channel connects or goes, and the
// recorder's sound observer follows it.
void HomeViewModel::raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) {
    snapshotRecord_->microphone()->raiseEventFromRemoteEndpoint(channel, action, args);
}

}  // namespace velorin
