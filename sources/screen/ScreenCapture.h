// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Display capture: lists what can be shared, picks the first display and
// streams it at most every 1/25 s with at most 5 frames in flight on
// "com.videocapture.queue"; every frame reaches the delegate with the window
// number of the whole display.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/screen/ShareableContent.h"
#include "sources/capture/CaptureType.h"
#include "sources/screen/ScreenCaptureDelegate.h"
#include "sources/screen/ScreenStream.h"

namespace velorin {

class ScreenCapture : public std::enable_shared_from_this<ScreenCapture> {
public:
    using WindowsHandler = std::function<void(const std::vector<screen::WindowInfo>&)>;
    using DisplaysHandler = std::function<void(const std::vector<screen::DisplayInfo>&)>;

    // `displayName` empty: $DISPLAY.
    static std::shared_ptr<ScreenCapture> create(std::string displayName = {});

    void setDelegate(std::weak_ptr<ScreenCaptureDelegate> delegate);
    std::shared_ptr<ScreenCaptureDelegate> delegate() const;

    // Reads the displays, windows and applications (synchronously; callers run
    // it off the main thread). On failure prints why and calls no handler.
    void refreshAvailableContent(WindowsHandler windowsHandler = {}, DisplaysHandler displaysHandler = {});
    StreamConfiguration streamConfiguration() const;
    std::optional<ContentFilter> contentFilter() const;
    void startCapture();

    // The stream's callbacks.
    void streamDidOutput(const media::SampleBufferRef& sampleBuffer);
    void streamDidStop(const std::string& error);

    // Fields, read and set by the owner.
    std::vector<screen::DisplayInfo> availableDisplays;
    std::optional<screen::DisplayInfo> selectedDisplay;
    std::vector<screen::WindowInfo> availableWindows;
    std::optional<screen::WindowInfo> selectedWindow;
    std::vector<screen::ApplicationInfo> availableApps;
    std::shared_ptr<ScreenStream> stream;
    bool isRunning = false;
    bool isAudioCaptureEnabled = false;
    CaptureType captureType = CaptureType::Display;
    bool isAppExcluded = true;
    const dispatch::QueueRef videoCaptureBufferQueue;

    // The window list rule: sorted stably by application name, windows without
    // a named application dropped, and so are the windows of `self`.
    static std::vector<screen::WindowInfo> shareableWindows(std::vector<screen::WindowInfo> windows,
                                                            const screen::ApplicationInfo& self);

private:
    explicit ScreenCapture(std::string displayName);

    std::string displayName_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<ScreenCaptureDelegate> delegate_;
};

}  // namespace velorin
