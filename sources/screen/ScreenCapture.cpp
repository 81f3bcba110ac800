// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/ScreenCapture.h"

#include <algorithm>

#include "platform/log/Log.h"

namespace velorin {
namespace {

// Finds out what can be shared, keeps a selected display or window, and streams that selection to
// a delegate. refreshAvailableContent() fills the lists and any selection still unset;
// startCapture() then turns the selection into a filter and a configuration for a new stream. A
// selection must therefore exist before the start, from a refresh or from the owner. Frames come
// back on the capture's serial queue and go through streamDidOutput() to the delegate. The
// delegate has a lock of its own, while the lists and selections are plain fields without one.
const std::string& applicationName(const screen::WindowInfo& window) {
    // The name is returned by reference, so the fallback must outlive the call.
    static const std::string empty;
    return window.owningApplication ? window.owningApplication->applicationName : empty;
}

// This application is known by its process.
bool isSameApplication(const screen::ApplicationInfo& a, const screen::ApplicationInfo& b) {
    return a.processID == b.processID;
}

}  // namespace

std::shared_ptr<ScreenCapture> ScreenCapture::create(std::string displayName) {
    // The constructor is private, which rules out std::make_shared. Shared ownership is needed
    // because startCapture() takes a weak reference to this object.
    return std::shared_ptr<ScreenCapture>(new ScreenCapture(std::move(displayName)));
}

ScreenCapture::ScreenCapture(std::string displayName)
    : videoCaptureBufferQueue(dispatch::Queue::createSerial("com.videocapture.queue")),
      displayName_(std::move(displayName)) {}

void ScreenCapture::setDelegate(std::weak_ptr<ScreenCaptureDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<ScreenCaptureDelegate> ScreenCapture::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

std::vector<screen::WindowInfo> ScreenCapture::shareableWindows(std::vector<screen::WindowInfo> windows,
                                                                const screen::ApplicationInfo& self) {
    // Stable, so windows of one application stay in the order they were listed: Term 1, Edit 2,
    // Term 3 becomes Edit 2, Term 1, Term 3. Names compare by character code, so "Zed" comes
    // before "edit".
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return applicationName(a) < applicationName(b); });
    std::erase_if(windows, [&](const screen::WindowInfo& w) {
        return !w.owningApplication || w.owningApplication->applicationName.empty() ||
               isSameApplication(*w.owningApplication, self);
    });
    return windows;
}

void ScreenCapture::refreshAvailableContent(WindowsHandler windowsHandler, DisplaysHandler displaysHandler) {
    std::string error;
    auto connection = screen::XConnection::open(displayName_, &error);
    // On failure the lists and selections of the last refresh stay as they are.
    if (!connection) {
        log::console("Failed to get the shareable content: " + error);
        return;
    }
    // Desktop elements included, on-screen windows only.
    auto content = screen::ShareableContent::current(*connection, {.onScreenOnly = true, .excludeDesktopElements = false});
    availableDisplays = content.displays;
    auto windows = shareableWindows(std::move(content.windows), screen::currentApplication());
    if (windows != availableWindows) availableWindows = std::move(windows);
    availableApps = content.applications;
    // Only an unset selection is filled in; one made earlier stays through later refreshes.
    if (!selectedDisplay && !availableDisplays.empty()) selectedDisplay = availableDisplays.front();
    if (!selectedWindow && !availableWindows.empty()) selectedWindow = availableWindows.front();
    // Both handlers run on the caller's thread before this returns, displays first, when the
    // fields are already up to date.
    if (displaysHandler) displaysHandler(availableDisplays);
    if (windowsHandler) windowsHandler(availableWindows);
}

// Without a selection for the capture type, width and height keep the defaults of
// StreamConfiguration.
StreamConfiguration ScreenCapture::streamConfiguration() const {
    StreamConfiguration configuration;
    if (captureType == CaptureType::Display && selectedDisplay) {
        configuration.width = selectedDisplay->width();
        configuration.height = selectedDisplay->height();
    } else if (captureType == CaptureType::Window && selectedWindow) {
        // Twice the window's size in each direction, as for a double-density screen.
        configuration.width = selectedWindow->frame.width * 2;
        configuration.height = selectedWindow->frame.height * 2;
    }
    configuration.minimumFrameInterval = media::Time::make(1, 25);
    configuration.queueDepth = 5;
    return configuration;
}

// Gives nothing when the selection that belongs to the capture type is unset, which startCapture()
// takes as its sign not to start.
std::optional<ContentFilter> ScreenCapture::contentFilter() const {
    ContentFilter filter;
    if (captureType == CaptureType::Display) {
        if (!selectedDisplay) return std::nullopt;
        filter.display = selectedDisplay;
        if (isAppExcluded) {
            const auto self = screen::currentApplication();
            for (const auto& app : availableApps) {
                if (isSameApplication(app, self)) filter.excludingApplications.push_back(app);
            }
            // With no window of ours on the screen yet (a capture that starts
            // with the application), the windows we open later stay out too.
            if (filter.excludingApplications.empty()) filter.excludingApplications.push_back(self);
        }
        return filter;
    }
    if (!selectedWindow) return std::nullopt;
    filter.window = selectedWindow;
    return filter;
}

void ScreenCapture::startCapture() {
    auto filter = contentFilter();
    if (!filter) {
        log::error(captureType == CaptureType::Display ? "No display selected." : "No window selected.");
        return;
    }
    stream = ScreenStream::create(std::move(*filter), streamConfiguration(), displayName_);
    // The capture owns the stream and the stream holds these callbacks; a strong reference in them
    // would keep both alive for good. Once the capture is gone, they do nothing.
    std::weak_ptr<ScreenCapture> weak = weak_from_this();
    stream->setStopHandler([weak](const std::string& error) {
        if (auto self = weak.lock()) self->streamDidStop(error);
    });
    // The output and the stop handler are in place before the stream starts, so the first frame
    // already has somewhere to go.
    const bool added = stream->addStreamOutput(
        [weak](const media::SampleBufferRef& sample) {
            if (auto self = weak.lock()) self->streamDidOutput(sample);
        },
        videoCaptureBufferQueue);
    if (!added) {
        isRunning = false;
        return;
    }
    stream->startCapture();
    isRunning = true;
}

void ScreenCapture::streamDidOutput(const media::SampleBufferRef& sampleBuffer) {
    // Fetched once into a strong reference, so the delegate cannot go away between the check and
    // the call.
    auto target = delegate();
    if (sampleBuffer && sampleBuffer->isValid() && target) target->videoOutput(sampleBuffer, kWholeDisplayWindowID);
}

void ScreenCapture::streamDidStop(const std::string& error) {
    log::console("Screen stream stopped with error: " + error);
}

}  // namespace velorin
