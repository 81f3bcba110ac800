// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One window, sampled every 40 ms on the global queue through XComposite (so
// covered parts still come out), with the cursor drawn in when it lies wholly
// inside the window. Also lists the on-screen windows for the picker and
// makes their thumbnails.
//
// A tick reads the window from the server without holding up a stop: only
// its hand-over to the delegate is waited for, so stopping the timer never
// waits for an X request. The capture is let go with release(), which
// closes its X connection on its own queue.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/FrameGrid.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/screen/CursorImage.h"
#include "platform/screen/Geometry.h"
#include "platform/screen/XConnection.h"
#include "sources/screen/ScaledBands.h"

namespace velorin {

namespace screen {
class RedirectedWindows;
class WindowGrabber;
}

class JqvWindowCaptureDelegate {
public:
    virtual ~JqvWindowCaptureDelegate() = default;
    // A BGRA picture of the window (alpha 255) at its own size.
    virtual void outputImage(const media::PixelBufferRef& /*image*/, uint32_t /*windowID*/) {}
    // The window no longer exists: told once, by the first tick that finds
    // it gone, on that tick's thread. Later ticks deliver nothing.
    virtual void windowEnded(uint32_t /*windowID*/) {}
};

class JqvWindowCapture {
public:
    // `displayName` empty: $DISPLAY.
    explicit JqvWindowCapture(std::string displayName = {});
    // Waits for a tick that still runs.
    ~JqvWindowCapture();

    // Stops `capture` at once (once this returns nothing reaches its
    // delegate, and nothing here waits for the X server) and lets it go on
    // its own queue, after a tick that still reads the window: closing its
    // X connection takes the lock that every connection's set-up holds
    // (XConnection.h), which another thread may hold across round trips.
    static void release(std::unique_ptr<JqvWindowCapture> capture);
    // Waits, at most `timeout`, until every capture let go so has closed its
    // connection; true when none is left. For one about to close an X
    // display outside that lock (a test's own), or the end of the process.
    static bool waitForReleases(std::chrono::milliseconds timeout);

    // On-screen windows front to back, desktop elements left out; none when
    // there are none (then the names stay as they were).
    std::optional<std::vector<uint32_t>> getWindowIDs();
    std::optional<std::string> getAppName(uint32_t windowID) const;

    void startTimer();
    // Once it returns, no tick hands anything to the delegate; a tick that
    // still reads the window finishes on its own.
    void stopTimer();
    // One picture of the window to the delegate, on the caller's thread.
    void captureWindowImageFrame(uint32_t windowID);
    // Whether a tick found the current window gone.
    bool windowGone() const;
    // A smaller picture of the window, made on the way from the server band
    // by band: `target` is given the window's size and returns the BGRA
    // buffer to scale it into (none: no picture). No picture at the window's
    // own size is made, and the cursor is left out (in a thumbnail it would
    // be a dot). The filled buffer (alpha 255), or none when the window is
    // gone or cannot be read. Synchronous, on the caller's thread.
    using ThumbnailTarget = std::function<media::PixelBufferRef(int width, int height)>;
    media::PixelBufferRef captureWindowThumbnail(uint32_t windowID, const ThumbnailTarget& target);
    // A pass of thumbnails of `windowIDs` as above, each made only once the
    // window's picture is whole: a window that other windows hid in part has
    // those parts black in its picture until its program has drawn them
    // (screen::RedirectedWindows). beginThumbnails gives `deliver` the
    // thumbnail of each window nothing hid, in order, and none for each that
    // waits; each continueThumbnails gives it the thumbnails of those whole
    // by then (without waiting) and answers whether some still wait;
    // endThumbnails lets those go. A window that is gone or cannot be read
    // is given nothing. A new pass ends the last. On the caller's thread.
    using ThumbnailDelivery = std::function<void(uint32_t windowID, media::PixelBufferRef thumbnail)>;
    void beginThumbnails(const std::vector<uint32_t>& windowIDs, const ThumbnailTarget& target,
                         const ThumbnailDelivery& deliver);
    bool continueThumbnails(const ThumbnailTarget& target, const ThumbnailDelivery& deliver);
    void endThumbnails();
    // Draws the cursor into `image` (the window at `sourceImageRect` on the
    // screen) when it lies wholly inside, with its hotspot on the pointer.
    media::PixelBufferRef appendMouseCursor(media::PixelBufferRef image, const screen::Rect& sourceImageRect);

    void setCurrentWindowID(uint32_t windowID);
    uint32_t currentWindowID() const;
    void setDelegate(std::weak_ptr<JqvWindowCaptureDelegate> delegate);
    // The queue of the timer; the global queue when unset.
    void setTaskQueue(dispatch::QueueRef queue);

private:
    // What the ticks share with the capture, which may be going while one
    // runs: the number of the running timer (a tick of another does
    // nothing), held by a tick from its start to its end, and while it hands
    // over its result (re-entrant: the delegate may stop the timer).
    struct Ticks {
        std::recursive_mutex running;
        std::recursive_mutex handOver;
        std::atomic<uint64_t> timer{0};  // written under handOver
    };
    // A picture of the window, or none; `gone` when the window no longer
    // exists. `readAt`, when given, gets when its pixels were asked for.
    media::PixelBufferRef grabWindowImage(uint32_t windowID, bool& gone, dispatch::Clock::time_point* readAt = nullptr);
    void handOver(const media::PixelBufferRef& image, bool gone, uint32_t windowID);
    std::shared_ptr<JqvWindowCaptureDelegate> delegate() const;
    dispatch::QueueRef queue() const;
    bool ensureConnection();
    // The grabber, set to `windowID`; under captureMutex_.
    screen::WindowGrabber& grabberFor(uint32_t windowID);
    // captureWindowThumbnail under captureMutex_, connected.
    media::PixelBufferRef thumbnailOf(uint32_t windowID, const ThumbnailTarget& target);
    // The thumbnail of a held window of the pass once it is whole (then let
    // go); false while it is not.
    bool deliverWhole(uint32_t windowID, const ThumbnailTarget& target, const ThumbnailDelivery& deliver);

    std::string displayName_;
    mutable std::mutex mutex_;  // every field below
    uint32_t currentWindowID_ = 0;
    std::weak_ptr<JqvWindowCaptureDelegate> delegate_;
    dispatch::TimerRef timer_;
    bool gone_ = false;  // the current window, as a tick found it
    const std::shared_ptr<Ticks> ticks_ = std::make_shared<Ticks>();
    dispatch::QueueRef taskQueue_;
    std::map<uint32_t, std::string> apps_;
    bool appsFilled_ = false;
    std::mutex captureMutex_;  // the X connection and what grabs through it
    screen::XConnectionRef connection_;
    std::unique_ptr<screen::WindowGrabber> grabber_;
    std::unique_ptr<screen::RedirectedWindows> held_;  // the thumbnail pass's windows
    std::vector<uint32_t> waiting_;                    // of those, the ones not whole yet
    std::shared_ptr<media::PixelBufferPool> pool_;
    ScaledBands scaled_;  // thumbnails
    screen::CursorImage cursor_;
};

}  // namespace velorin
