// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Feeds the recorder 25 times a second from the composed frames, which come
// at whatever rate they come: a cache of at most 11 frames, oldest out
// first; each tick hands on, in order, every frame that came since the last
// one (each shows at its own capture time, so none is held back for a later
// tick and none is given twice), scaled to the recording size, and the last
// frame stays in the cache. A recording that a write failure ended stops the
// service as stop() would, then tells the failure handler.
//
// The recording's pictures keep the frame's shape: the first frame sets
// their size (the chosen resolution's height, as wide as the frame's shape
// makes it: recordSizeForFrame), and a frame of another shape later is
// fitted inside that size with black bars, never stretched.

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/composition/ClockDelegate.h"
#include "engine/composition/LayerClock.h"
#include "engine/recording/RecordSettings.h"
#include "engine/recording/Recorder.h"
#include "platform/media/PixelBufferPool.h"

namespace velorin {

class RecordServive : public ClockDelegate, public std::enable_shared_from_this<RecordServive> {
public:
    static constexpr std::size_t kCacheLimit = 11;

    static std::shared_ptr<RecordServive> create();
    ~RecordServive() override;

    // Reads the recording settings of SettingManager once, then start(settings).
    bool start(std::string* reason = nullptr);
    // The frame size and the writer's size both come from this one reading.
    // False when the recorder could not open its file (the cause in
    // `reason`): nothing runs then. With `fileLater` the recording runs at
    // once and makeFile() makes its file (Recorder::startRecord).
    bool start(const RecordSettings& settings, std::string* reason = nullptr, bool fileLater = false);
    // The file of a recording started with `fileLater`; one that cannot be
    // made ends the recording as a write failure does.
    bool makeFile() { return recorder_.makeFile(); }
    // Stops the clock and finishes the file; returns once it is complete on
    // disk, with how it failed when it could not be finished well
    // (Recorder::stopRecord).
    std::optional<Recorder::Failure> stop();
    void push(const media::PixelBufferRef& buffer);
    // Called with the cause on the recording's clock or sound thread.
    void setFailureHandler(Recorder::FailureHandler handler);
    void onTick() override;

    bool running() const;
    // The size of the recording's pictures: the chosen resolution's until
    // the first frame set it.
    int width() const;
    int height() const;
    std::size_t cacheCount() const;
    Recorder& recorder() { return recorder_; }
    LayerClock& clock() { return clock_; }

private:
    RecordServive() { fresh_.reserve(kCacheLimit); }
    // The frames not handed on yet, oldest first, into `fresh_`.
    void takeFresh();
    // The frame in a buffer of width x height: scaled to its shape, centred,
    // black around it.
    media::PixelBufferRef scaled(const media::PixelBufferRef& frame, int width, int height);
    void recordingFailed(const Recorder::Failure& failure);

    mutable std::mutex mutex_;
    bool running_ = false;
    RecordSize chosen_;            // the resolution chosen for the recording
    std::optional<RecordSize> size_;  // its pictures', once the first frame came
    std::deque<media::PixelBufferRef> bufferCache_;
    std::size_t unsent_ = 0;  // the newest cached frames that have not gone to the recorder
    std::vector<media::PixelBufferRef> fresh_;  // the tick's own
    std::shared_ptr<media::PixelBufferPool> scalePool_;
    Recorder::FailureHandler failureHandler_;
    LayerClock clock_;
    Recorder recorder_;
};

}  // namespace velorin
