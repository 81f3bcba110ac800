// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SnapshotRecordController.h"

#include "home/SnapshotFileNames.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "core/AppFolders.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "core/VImageConvert.h"
#include "platform/avfoundation/HiddenFile.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/files/FolderNames.h"
#include "platform/log/Log.h"

namespace velorin {


std::shared_ptr<SnapshotRecordController> SnapshotRecordController::create(Parts parts) {
    std::shared_ptr<SnapshotRecordController> control(new SnapshotRecordController(std::move(parts)));
    control->recordService_->setFailureHandler([weak = std::weak_ptr<SnapshotRecordController>(control)](
                                                   const Recorder::Failure& failure) {
        dispatch::postToMain(weak, [failure](SnapshotRecordController& self) { self.recordingFailed(failure); });
    });
    control->microphone_->setSwitchHandler([weak = std::weak_ptr<SnapshotRecordController>(control)](
                                               const MicrophoneSwitch& change) {
        dispatch::postToMain(weak, [change](SnapshotRecordController& self) { self.microphoneSwitched(change); });
    });
    return control;
}

SnapshotRecordController::SnapshotRecordController(Parts parts)
    : layer_(std::move(parts.layer)),
      recordService_(parts.recordService ? std::move(parts.recordService) : RecordServive::create()),
      microphone_(MicrophoneFeed::create(recordService_)),
      countDown_(std::move(parts.sleeper)),
      makeFolder_(parts.makeFolder ? std::move(parts.makeFolder) : FolderMaker(&AppFolders::makeFolder)),
      files_(parts.files ? std::move(parts.files) : dispatch::Queue::createSerial("com.velorin.record.files")),
      snapshots_(parts.snapshots ? std::move(parts.snapshots)
                                 : dispatch::Queue::createSerial("com.velorin.snapshot.files")) {}

SnapshotRecordController::~SnapshotRecordController() {
    if (recordTimer_) recordTimer_->cancel();
}

void SnapshotRecordController::setDelegate(std::weak_ptr<SnapshotRecordDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<SnapshotRecordDelegate> SnapshotRecordController::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

std::string SnapshotRecordController::recordTimeText(int64_t seconds) {
    char text[48] = {};
    std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64 ":%02" PRId64, seconds / 3600,
                  seconds / 60 - (seconds / 3600) * 60, seconds % 60);
    return text;
}

bool SnapshotRecordController::isSnapshotFormat(const std::string& format) {
    static constexpr std::array<const char*, 4> formats{"png", "jpeg", "jpg", "heic"};
    for (const char* known : formats)
        if (format == known) return true;
    return false;
}

void SnapshotRecordController::publishRecordState() {
    if (auto target = delegate()) target->recordStateChanged(recording_, recordPlay_.load());
}

void SnapshotRecordController::publishCountDown(const std::string& delay, bool showDelay) {
    dispatch::postToMain(weak_from_this(), [delay, showDelay](SnapshotRecordController& self) {
        if (auto target = self.delegate()) target->countDownChanged(delay, showDelay);
    });
}

bool SnapshotRecordController::toggleRecording(const std::optional<std::string>& microphone) {
    if (starting_) return false;
    if (delaying_) return true;
    if (recording_) {
        endRecording();
        return true;
    }
    const auto& manager = SettingManager::shareSettingManager();
    const RecordSettings settings{manager.recordResolution(), manager.recordFormat(), manager.recordDir()};
    publishNotice({});
    if (finishing_) {
        // The last recording's file is being saved: this one starts once it
        // is whole, on the same queue, with its folder and its file.
        starting_ = true;
        publishStarting();
        files_->async([weak = weak_from_this(), closing = closing_, service = recordService_, settings, microphone,
                       make = makeFolder_] {
            if (*closing) return;
            make(settings.recordDir);
            std::string reason;
            const bool started = service->start(settings, &reason);
            const bool told = dispatch::postToMain(weak, [started, reason, microphone](SnapshotRecordController& self) {
                self.recordingStarted(started, reason, microphone);
            });
            if (started && !told) service->stop();  // nobody is left to stop it
        });
        return true;
    }
    // The recording starts at the press. Its folder and its file are made
    // off the main thread, which on a slow disk (a network share's listing
    // and locks, a FUSE folder's) takes seconds: what is recorded meanwhile
    // is held and written once the file is there. A file that cannot be
    // made ends the recording with the notice.
    std::string reason;
    const bool started = recordService_->start(settings, &reason, true);
    recordingStarted(started, reason, microphone);
    if (started)
        files_->async([service = recordService_, folder = settings.recordDir, make = makeFolder_] {
            make(folder);
            service->makeFile();
        });
    return true;
}

void SnapshotRecordController::recordingStarted(bool started, const std::string& reason,
                                                const std::optional<std::string>& microphone) {
    if (starting_) {
        starting_ = false;
        publishStarting();
    }
    if (!started) {
        log::error("Record start failed: the recording stays off.");
        publishNotice(bundle::localizedFormat("record_start_failed", {reason}));
        return;
    }
    recording_ = true;
    recordPlay_ = true;
    recordTimeStr_ = "00:00:00";
    recordInterval_ = 0;
    if (recordTimer_) recordTimer_->cancel();
    recordTimer_ = dispatch::Timer::create(
        dispatch::Queue::main(), std::chrono::seconds(1),
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->onTicks();
        },
        std::chrono::seconds(1));
    recordTimer_->start();
    if (auto target = delegate()) target->recordTimeChanged(recordTimeStr_);
    publishRecordState();
    // The microphone chosen in the list, or the default input when that one
    // is not there: the list marks the one recorded. With none the recording
    // is silent, and says so while it runs.
    const auto inUse = microphone_->startMicrophone(microphone);
    if (auto target = delegate()) target->microphoneInUse(inUse ? inUse->uniqueID : std::string());
    if (!inUse) {
        recordService_->recorder().recordSilence();
        publishMicrophoneNotice(bundle::localizedString("record_no_microphone"));
    }
    layer_->start();
}

void SnapshotRecordController::removeRecordLeftovers() {
    files_->async([folder = SettingManager::shareSettingManager().recordDir()] {
        avfoundation::HiddenFile::removeLeftovers(folder);
    });
}

void SnapshotRecordController::removeSnapshotLeftovers() {
    snapshots_->async([folder = SettingManager::shareSettingManager().snapshotDir()] {
        SnapshotFileNames::removeLeftovers(folder);
    });
}

void SnapshotRecordController::publishStarting() {
    if (auto target = delegate()) target->recordStartUnderWay(starting_);
}

void SnapshotRecordController::publishFinishing() {
    if (auto target = delegate()) target->recordFinishUnderWay(finishing_);
}

void SnapshotRecordController::endRecording() {
    // What the microphone notice said holds for this recording only.
    if (microphoneNotice_) publishNotice({});
    recording_ = false;
    recordPlay_ = false;
    if (recordTimer_) recordTimer_->cancel();
    recordTimer_.reset();
    // Before the finish: no sound is on its way to the recorder then.
    microphone_->stopMicrophone();
    layer_->stop();
    finishing_ = true;
    publishFinishing();
    publishRecordState();
    // The encoder's last pictures, the trailer and the sync to disk take long
    // on a slow disk and longer on a network share: off the main thread.
    files_->async([weak = weak_from_this(), service = recordService_] {
        const auto failure = service->stop();
        dispatch::postToMain(weak, [failure](SnapshotRecordController& self) { self.recordingFinished(failure); });
    });
}

void SnapshotRecordController::recordingFinished(const std::optional<Recorder::Failure>& failure) {
    finishing_ = false;
    publishFinishing();
    if (failure) publishNotice(failureNotice(*failure));
}

void SnapshotRecordController::finishBeforeExit() {
    {
        // An armed snapshot has sounded its shutter: its picture comes with
        // the next tick. A count-down still running arms nothing now.
        std::unique_lock lock(snapshotMutex_);
        snapshotsClosed_ = true;
        if (!snapshotTaken_.wait_for(lock, kSnapshotWait, [this] { return !snapshotArmed_.load(); })) {
            log::error("Snapshot: no picture came before the application ended; none was taken");
            snapshotArmed_ = false;
            layer_->stop();
        }
    }
    // What is being written is whole on disk (or said) before the end.
    snapshots_->sync([] {});
    *closing_ = true;
    if (recording_) endRecording();
    if (finishing_) log::info("Record: the file is saved before the application ends");
    // After the finish and any start queued behind it: what such a start
    // opened before it saw the end holds no picture and leaves no file.
    files_->sync([service = recordService_] { service->stop(); });
}

std::string SnapshotRecordController::failureNotice(const Recorder::Failure& failure) {
    if (failure.notMade) return bundle::localizedFormat("record_file_not_made", {failure.folder, failure.reason});
    const std::string name = failure.keptFile.substr(failure.keptFile.find_last_of('/') + 1);
    return failure.keptFile.empty()
               ? bundle::localizedFormat("record_failed_nothing_kept", {failure.folder, failure.reason})
               : bundle::localizedFormat("record_failed_kept", {failure.reason, name});
}

void SnapshotRecordController::recordingFailed(const Recorder::Failure& failure) {
    // A new recording runs since: this is an older one's, done with.
    if (recording_ && recordService_->recorder().isRecording()) return;
    // Ended as the record button would end it, unless a stop came first: then
    // the failure came before its finish, and the notice is that recording's.
    if (recording_) {
        microphoneNotice_ = false;  // the failure's notice takes its place
        endRecording();
    }
    publishNotice(failureNotice(failure));
}

void SnapshotRecordController::microphoneSwitched(const MicrophoneSwitch& change) {
    if (!recording_) return;
    publishMicrophoneNotice(change.now ? bundle::localizedFormat("record_microphone_switched", {change.went, *change.now})
                                       : bundle::localizedFormat("record_microphone_silent", {change.went}));
    // The list marks the one recorded now, which the next recording takes.
    if (change.nowID)
        if (auto target = delegate()) target->microphoneInUse(*change.nowID);
}

void SnapshotRecordController::publishNotice(const std::string& notice) {
    microphoneNotice_ = false;
    if (!notice.empty()) log::info("Record notice: " + notice);
    if (auto target = delegate()) target->showRecordNotice(notice);
}

void SnapshotRecordController::publishMicrophoneNotice(const std::string& notice) {
    publishNotice(notice);
    microphoneNotice_ = true;
}

void SnapshotRecordController::toggleRecordPause(const std::string& delayText) {
    if (!recording_) return;  // nothing to pause or resume
    if (recordPlay_) {
        recordPlay_ = false;
        recordService_->recorder().changeRecordState(true);
        publishRecordState();
        return;
    }
    if (delaying_) return;
    delaying_ = true;
    dispatch::Queue::global()->async([weak = weak_from_this(), delayText] {
        auto self = weak.lock();
        if (!self) return;
        self->countDown_.run(delayText, [&](const std::string& delay, bool show) { self->publishCountDown(delay, show); });
        dispatch::postToMain(weak, [](SnapshotRecordController& self) {
            if (self.recording_) {
                self.recordPlay_ = true;  // set, never toggled: a resume can only resume
                self.recordService_->recorder().changeRecordState(false);
            }
            self.delaying_ = false;
            self.publishRecordState();
        });
    });
}

void SnapshotRecordController::onTicks() {
    if (!recordPlay_) return;
    ++recordInterval_;
    recordTimeStr_ = recordTimeText(recordInterval_);
    if (auto target = delegate()) target->recordTimeChanged(recordTimeStr_);
}

bool SnapshotRecordController::snapshotButton() {
    if (delaying_ || snapshotPending_) return false;
    snapshotPending_ = true;
    delaying_ = true;  // the snapshot's count-down is the one running
    const auto& settings = SettingManager::shareSettingManager();
    takeSnapshot(settings.snapshotDelay(), settings.snapshotDir());
    return true;
}

void SnapshotRecordController::takeSnapshot(const std::string& delayText, const std::string& folder) {
    dispatch::Queue::global()->async([weak = weak_from_this(), delayText, folder] {
        auto self = weak.lock();
        if (!self) return;
        // A folder on a slow disk (a network share) keeps only this waiting.
        self->makeFolder_(folder);
        self->countDown_.run(delayText, [&](const std::string& delay, bool show) { self->publishCountDown(delay, show); });
        bool armed = false;
        {
            std::lock_guard lock(self->snapshotMutex_);
            if (!self->snapshotsClosed_) {
                // The reference is ours before the capture is armed, so the
                // saving step always gives back one it took.
                self->layer_->start();
                self->snapshotArmed_ = true;
                armed = true;
            }
        }
        if (armed) self->shutter_.play();
        else self->snapshotPending_ = false;  // the application ends
        dispatch::postToMain(weak, [](SnapshotRecordController& self) { self.delaying_ = false; });
    });
}

void SnapshotRecordController::snapshotFrame(const media::PixelBufferRef& frame) {
    if (!snapshotArmed_.load()) return;
    // A tick that composed nothing ends the snapshot too: there is nothing to
    // wait for, and whatever comes later is no picture of the press.
    std::lock_guard lock(snapshotMutex_);
    if (!snapshotArmed_.exchange(false)) return;
    saveSnapshot(frame);
    snapshotTaken_.notify_all();
}

void SnapshotRecordController::recordFrame(const media::PixelBufferRef& frame) {
    if (recordPlay_ && frame) recordService_->push(frame);
}

void SnapshotRecordController::saveSnapshot(const media::PixelBufferRef& frame) {
    layer_->stop();
    const auto& settings = SettingManager::shareSettingManager();
    const std::string format = settings.snapshotFormat();
    const std::string folder = settings.snapshotDir();
    using Outcome = SnapshotResult::Outcome;
    SnapshotResult result;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    result.path = folder + "/" + SnapshotFileNames::timeText(now) + "." + format;
    // The format comes from the settings and ends up in a path: only the
    // writer's own formats get that far. The file is as opaque as the
    // camera's and the recording's picture of the frame: what shows through
    // on them (black, for empty strips) is no hole in the picture.
    media::PixelBufferRef picture;
    if (!frame) {
        log::info("Snapshot: nothing is composed, so there is nothing to save");
        result.outcome = Outcome::nothingToSave;
    } else if (!isSnapshotFormat(format)) {
        log::error("Snapshot format not supported: " + format);
        result.outcome = Outcome::unknownFormat;
    } else {
        // The composition goes on with its own buffers meanwhile.
        picture = VImageConvert::opaqueCopy(frame);
    }
    snapshots_->async([weak = weak_from_this(), picture, result = std::move(result), now, folder, format] {
        if (auto self = weak.lock()) self->writeSnapshot(picture, result, now, folder, format);
    });
}

void SnapshotRecordController::writeSnapshot(const media::PixelBufferRef& picture, SnapshotResult result,
                                             const timespec& now, const std::string& folder,
                                             const std::string& format) {
    using Outcome = SnapshotResult::Outcome;
    if (picture) {
        // vfat, exFAT and NTFS take no ':' in a name: there the same time is
        // written with '-'.
        const std::string plainName = SnapshotFileNames::timeText(now, '-') + "." + format;
        if (!files::folderTakesName(folder, SnapshotFileNames::timeText(now) + "." + format, plainName)) {
            result.path = folder + "/" + plainName;
            log::info("Snapshot: the snapshot folder's disk takes no \":\" in a name; the snapshot is named " +
                      result.path);
        }
        // Only a file that could not be written comes with the system's words.
        if (!ImageHelper::writePixelBuffer(picture, result.path, &result.cause))
            result.outcome = result.cause.empty() ? Outcome::notEncoded : Outcome::notWritten;
    }
    {
        std::lock_guard lock(pathMutex_);
        currentSnapshottPath_ = result.saved() ? std::optional<std::string>(result.path) : std::nullopt;
    }
    snapshotPending_ = false;
    dispatch::postToMain(weak_from_this(), [result = std::move(result)](SnapshotRecordController& self) {
        if (auto target = self.delegate()) target->snapshotFinished(result);
    });
}

std::optional<std::string> SnapshotRecordController::currentSnapshottPath() const {
    std::lock_guard lock(pathMutex_);
    return currentSnapshottPath_;
}

}  // namespace velorin
