// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the toolbar shows of snapshots and recording: whether a recording
// runs and plays, its time, the count-down over the preview and the snapshot
// notice. SnapshotRecordController reports into it (main thread); the
// controller owns it and views bind to it.

#include <QObject>
#include <string>

#include "home/Published.h"
#include "home/SnapshotRecordDelegate.h"

namespace velorin {

class SnapshotRecordModel : public QObject, public SnapshotRecordDelegate {
    Q_OBJECT
    Q_PROPERTY(bool recordPlay READ recordPlay WRITE setRecordPlay NOTIFY recordPlayChanged)
    Q_PROPERTY(bool recording READ recording WRITE setRecording NOTIFY recordingChanged)
    Q_PROPERTY(bool recordStarting READ recordStarting WRITE setRecordStarting NOTIFY recordStartingChanged)
    Q_PROPERTY(bool recordFinishing READ recordFinishing WRITE setRecordFinishing NOTIFY recordFinishingChanged)
    Q_PROPERTY(std::string recordTimeStr READ recordTimeStr WRITE setRecordTimeStr NOTIFY recordTimeStrChanged)
    Q_PROPERTY(bool showSnapshotSuccessTip READ showSnapshotSuccessTip WRITE setShowSnapshotSuccessTip NOTIFY
                   showSnapshotSuccessTipChanged)
    Q_PROPERTY(bool showDelay READ showDelay WRITE setShowDelay NOTIFY showDelayChanged)
    Q_PROPERTY(std::string delay READ delay WRITE setDelay NOTIFY delayChanged)
    Q_PROPERTY(std::string recordNotice READ recordNotice WRITE setRecordNotice NOTIFY recordNoticeChanged)
    Q_PROPERTY(std::string recordingMicrophone READ recordingMicrophone WRITE setRecordingMicrophone NOTIFY
                   recordingMicrophoneChanged)

public:
    void recordStateChanged(bool recording, bool recordPlay) override;
    void recordStartUnderWay(bool starting) override { setRecordStarting(starting); }
    void recordFinishUnderWay(bool finishing) override { setRecordFinishing(finishing); }
    void recordTimeChanged(const std::string& recordTimeStr) override;
    void countDownChanged(const std::string& delay, bool showDelay) override;
    // The notice shows how every snapshot ended: `snapshotResult` first, then
    // the notice's flag.
    void snapshotFinished(const SnapshotResult& result) override;
    void showRecordNotice(const std::string& notice) override { setRecordNotice(notice); }
    void microphoneInUse(const std::string& uniqueID) override { setRecordingMicrophone(uniqueID); }

    VELORIN_PUBLISHED(bool, recordPlay, setRecordPlay) = false;
    VELORIN_PUBLISHED(bool, recording, setRecording) = false;
    // A start is under way: the record button shows it and takes no press.
    VELORIN_PUBLISHED(bool, recordStarting, setRecordStarting) = false;
    // The file of the recording that ended is being saved: the record button
    // shows it; a press starts the next recording once it is saved.
    VELORIN_PUBLISHED(bool, recordFinishing, setRecordFinishing) = false;
    VELORIN_PUBLISHED(std::string, recordTimeStr, setRecordTimeStr) = "00:00:00";
    VELORIN_PUBLISHED(bool, showSnapshotSuccessTip, setShowSnapshotSuccessTip) = false;
    VELORIN_PUBLISHED(bool, showDelay, setShowDelay) = false;
    VELORIN_PUBLISHED(std::string, delay, setDelay) = "5";
    // How the last snapshot ended (what the notice says).
    VELORIN_PUBLISHED(SnapshotResult, snapshotResult, setSnapshotResult);
    // How the last recording ended when a failure ended it (or kept it from
    // starting); empty when there is nothing to say. The notice's close
    // button empties it.
    VELORIN_PUBLISHED(std::string, recordNotice, setRecordNotice);
    // The unique id of the microphone the recording records from (set at
    // every start and switch, also to the same); empty for none.
    VELORIN_PUBLISHED(std::string, recordingMicrophone, setRecordingMicrophone);

Q_SIGNALS:
    void recordPlayChanged();
    void recordingChanged();
    void recordStartingChanged();
    void recordFinishingChanged();
    void recordTimeStrChanged();
    void showSnapshotSuccessTipChanged();
    void showDelayChanged();
    void delayChanged();
    void snapshotResultChanged();
    void recordNoticeChanged();
    void recordingMicrophoneChanged();
};

}  // namespace velorin
