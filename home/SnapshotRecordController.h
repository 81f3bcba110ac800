// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record, pause-and-resume and snapshot buttons: recordings of the
// composed output with the microphone's sound, the running time, the
// count-downs before a resume or a snapshot, the shutter sound and the
// snapshot file taken from the composed frames.
//
// Threads: the buttons, onTicks() and every getter run on the main thread;
// count-downs run on the global queue and publish through the main queue;
// the frame steps run on the layer clock's thread.
//
// Snapshots: the button marks a snapshot pending (which keeps the button
// guarded) and the count-down runs; only after it, and after this control has
// taken its own layer reference, is the capture armed and the shutter played.
// The first composed frame while armed is saved and that reference given
// back, so an output that already runs the layer keeps it running throughout.
// A tick that composes nothing (no camera, no background) ends the snapshot
// at once with nothing to save; it never waits for a later picture.
// One count-down runs at a time (`delaying`). The picture is copied on the
// layer clock's thread and written on a queue of the snapshots' own, so a
// slow disk never holds the composition; the button stays guarded until the
// file is written. The application's end waits for a snapshot whose shutter
// sounded until its file is whole on disk; one still counting down is
// not taken.
//
// A recording starts at the press: the record folder and the file are made
// on a queue of its own, never on the main thread, and what is recorded
// until the file is there is held for it (Recorder::makeFile); a file that
// cannot be made ends the recording with the notice of why. A stop, however
// the recording ends, finishes the file on that same queue: the record
// button shows the file being saved until it is, and a start pressed
// meanwhile waits there behind the finish (the button shows the start under
// way). A file that could not be finished well gets the notice of a failure.
// The snapshot folder is made off the main thread too, before the snapshot's
// count-down.
//
// A recording that a write failure has ended (the recorder has already closed
// its file) is stopped here as the record button would stop it, on the main
// thread, and the notice says why and what became of the file (with its
// folder when none was kept); so does one that could not start. A recording
// records the microphone chosen in the list, or the default input when that
// one is not there, and the list is told which (microphoneInUse); with none
// it is silent and the notice says so while it runs. A microphone that goes
// while recording is named in the notice with what is recorded now (another
// microphone, which the list then marks, or silence). The next start takes
// the notice away, and the end of the recording a notice of its sound.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/composition/Layer.h"
#include "engine/recording/RecordServive.h"
#include "home/CountDown.h"
#include "home/MicrophoneFeed.h"
#include "home/ShutterSound.h"
#include "home/SnapshotRecordDelegate.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"

namespace velorin {

class SnapshotRecordController : public std::enable_shared_from_this<SnapshotRecordController> {
public:
    // Makes a folder with the folders above it when it is missing (on the
    // thread that calls it: never the main thread).
    using FolderMaker = std::function<void(const std::string&)>;
    struct Parts {
        std::shared_ptr<Layer> layer;
        std::shared_ptr<RecordServive> recordService;  // made when none is given
        CountDown::Sleeper sleeper;                    // the real one when empty
        FolderMaker makeFolder = {};                   // AppFolders::makeFolder when empty
        dispatch::QueueRef files = nullptr;            // the start's and the finish's; its own when none is given
        dispatch::QueueRef snapshots = nullptr;        // where snapshot files are written; its own when none is given
    };

    // The longest the application's end waits for the picture of a snapshot
    // whose shutter sounded (the next tick brings it).
    static constexpr std::chrono::seconds kSnapshotWait{2};

    static std::shared_ptr<SnapshotRecordController> create(Parts parts);
    ~SnapshotRecordController();

    void setDelegate(std::weak_ptr<SnapshotRecordDelegate> delegate);

    // The record button. False only while a start is under way (the press
    // does nothing then); a start behind a finish has its outcome later, on
    // the main thread (recordStateChanged, or the notice when it failed;
    // logged). A start records the sound of the microphone with this unique
    // id (the one chosen in the microphone list) when it is there, the
    // system's default input otherwise. A stop returns at once; the finish's
    // end comes later, on the main thread (recordFinishUnderWay false, and
    // the notice when it failed).
    bool toggleRecording(const std::optional<std::string>& microphone = std::nullopt);
    // At the application's end, off the event loop: ends a recording still
    // running and waits until its file, and one being saved, is complete on
    // disk; a start still waiting opens no file. A snapshot whose shutter
    // sounded is written whole first; one still counting down is dropped.
    void finishBeforeExit();
    // Removes from the record folder what recordings that died left there,
    // off the main thread (the application's start).
    void removeRecordLeftovers();
    // The same for the snapshot folder and what snapshots left.
    void removeSnapshotLeftovers();
    // The pause-and-resume button with the resume delay ("5", "3", other).
    void toggleRecordPause(const std::string& delayText);
    // One second of the record timer.
    void onTicks();
    // The snapshot button: pending, then, off the main thread, the snapshot
    // folder made and the count-down with the snapshot delay. False while
    // guarded.
    bool snapshotButton();
    // The two steps of each composed frame: saved when a snapshot is armed
    // (an absent frame ends it with nothing to save), and given to the
    // recorder while recording runs.
    void snapshotFrame(const media::PixelBufferRef& frame);
    void recordFrame(const media::PixelBufferRef& frame);
    // Both, in that order.
    void composedFrame(const media::PixelBufferRef& frame) {
        snapshotFrame(frame);
        recordFrame(frame);
    }

    // "%02i:%02i:%02i" of hours, minutes and seconds; hours may grow past 99.
    static std::string recordTimeText(int64_t seconds);
    // Whether the snapshot format is one the image writer takes.
    static bool isSnapshotFormat(const std::string& format);

    bool recording() const { return recording_; }
    // A start is under way: the file is being opened.
    bool starting() const { return starting_; }
    // A finish is under way: the file of the recording that ended is being saved.
    bool finishing() const { return finishing_; }
    bool recordPlay() const { return recordPlay_.load(); }
    const std::string& recordTimeStr() const { return recordTimeStr_; }
    int64_t recordInterval() const { return recordInterval_; }
    bool delaying() const { return delaying_; }
    bool snapshotting() const { return snapshotPending_.load(); }
    std::optional<std::string> currentSnapshottPath() const;
    RecordServive& recordService() { return *recordService_; }
    // The feed to hand the audio hub's microphone events to.
    std::shared_ptr<MicrophoneFeed> microphone() const { return microphone_; }

private:
    explicit SnapshotRecordController(Parts parts);
    void publishCountDown(const std::string& delay, bool showDelay);
    void publishRecordState();
    void publishStarting();
    void publishFinishing();
    // The outcome of a start, on the main thread.
    void recordingStarted(bool started, const std::string& reason, const std::optional<std::string>& microphone);
    // The stop half of the record button: the file is finished on `files_`.
    void endRecording();
    // The end of that finish, on the main thread.
    void recordingFinished(const std::optional<Recorder::Failure>& failure);
    void recordingFailed(const Recorder::Failure& failure);
    static std::string failureNotice(const Recorder::Failure& failure);
    void microphoneSwitched(const MicrophoneSwitch& change);
    void publishNotice(const std::string& notice);
    // A notice of the recording's sound, which goes when the recording ends.
    void publishMicrophoneNotice(const std::string& notice);
    // The folder, the count-down, the layer reference, arming and the
    // shutter, on the global queue.
    void takeSnapshot(const std::string& delayText, const std::string& folder);
    // On the layer clock's thread: gives the layer back and hands the
    // picture to the snapshots' queue, where writeSnapshot runs.
    void saveSnapshot(const media::PixelBufferRef& frame);
    void writeSnapshot(const media::PixelBufferRef& picture, SnapshotResult result, const timespec& now,
                       const std::string& folder, const std::string& format);
    std::shared_ptr<SnapshotRecordDelegate> delegate() const;

    std::shared_ptr<Layer> layer_;
    std::shared_ptr<RecordServive> recordService_;
    std::shared_ptr<MicrophoneFeed> microphone_;
    CountDown countDown_;
    ShutterSound shutter_;
    const FolderMaker makeFolder_;

    // The start's folder and file work and the finish, one after another.
    dispatch::QueueRef files_;
    // The application ends: no start opens a file any more.
    std::shared_ptr<std::atomic<bool>> closing_ = std::make_shared<std::atomic<bool>>(false);

    // Main thread only.
    bool starting_ = false;
    bool finishing_ = false;
    bool recording_ = false;
    std::string recordTimeStr_ = "00:00:00";
    int64_t recordInterval_ = 0;
    dispatch::TimerRef recordTimer_;
    bool delaying_ = false;
    bool microphoneNotice_ = false;  // the notice shown is one of the microphone

    std::atomic<bool> recordPlay_{false};      // read by composedFrame()
    std::atomic<bool> snapshotPending_{false};  // button pressed, not yet saved
    std::atomic<bool> snapshotArmed_{false};    // count-down over, layer held
    dispatch::QueueRef snapshots_;
    // Arming, taking the armed picture and the application's end, one at a time.
    std::mutex snapshotMutex_;
    std::condition_variable snapshotTaken_;
    bool snapshotsClosed_ = false;  // the application ends: nothing is armed any more
    mutable std::mutex pathMutex_;
    std::optional<std::string> currentSnapshottPath_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<SnapshotRecordDelegate> delegate_;
};

}  // namespace velorin
