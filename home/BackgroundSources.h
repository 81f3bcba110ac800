// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live backgrounds of the home controller: an application window, the
// whole display, a web page or a video file. It starts and stops their
// sources and hands every picture, as a BGRA pixel buffer of its own, to the
// controller (the scene's background element and the background preview).
//
// At most one capture runs: starting a window or the display stops whatever
// capture ran before, and stopping stops every kind. One video plays at a
// time: a new one replaces the player, its display link and its end observer.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/avfoundation/Player.h"
#include "platform/avfoundation/PlayerItemVideoOutput.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/DisplayLink.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/notify/NotificationCenter.h"
#include "sources/capture/CaptureType.h"
#include "sources/screen/JqvWindowCapture.h"
#include "sources/screen/ScreenCapture.h"
#include "sources/screen/ScreenCaptureDelegate.h"

namespace velorin {

// What the controller does with the pictures and state changes.
class BackgroundSourcesDelegate {
public:
    virtual ~BackgroundSourcesDelegate() = default;
    // The scene's background element (holds the layer's merge lock itself).
    virtual void updateBackgroundElement(const media::PixelBufferRef& pixelBuffer) = 0;
    // The background preview; window and display pictures only.
    virtual void updateBackgroundPreview(const media::PixelBufferRef& /*pixelBuffer*/) {}
    // The preview's video layer; movie pictures only (the element's copy).
    virtual void updateVideoPreview(const media::PixelBufferRef& /*pixelBuffer*/) {}
    // The window shown as background no longer exists (on the capture's
    // thread); stopEndedWindowCapture() tells whether that is still so.
    virtual void windowBackgroundEnded() {}
    // The movie `video` (of playVideoBackground) cannot be played (on the
    // player's thread); stopFailedVideo(video) tells whether it is still the
    // background.
    virtual void videoBackgroundFailed(uint64_t /*video*/, const std::string& /*url*/,
                                       avfoundation::PlayerItem::Failure /*failure*/, const std::string& /*why*/) {}
    // The camera box in its small corner form (a web page fills the picture).
    virtual void layoutCameraBoxSmall() {}
    // The published flags changed (any thread; the controller hops to main).
    virtual void playWebbrowserChanged(bool /*value*/) {}
    virtual void playVideoChanged(bool /*value*/) {}
};

class BackgroundSources : public JqvWindowCaptureDelegate,
                          public ScreenCaptureDelegate,
                          public avfoundation::PlayerItemOutputPullDelegate,
                          public std::enable_shared_from_this<BackgroundSources> {
public:
    static constexpr double kBackgroundAspect = 16.0 / 9.0;

    // `displayName` empty: $DISPLAY.
    static std::shared_ptr<BackgroundSources> create(std::weak_ptr<BackgroundSourcesDelegate> delegate,
                                                     std::string displayName = {});
    ~BackgroundSources() override;

    // A window, or the whole display for kWholeDisplayWindowID.
    void startScreenCapture(uint32_t windowID);
    void stopScreenCapture();
    // Stops the window capture when its window is gone, as a report of
    // windowBackgroundEnded() said; false when another capture (or none)
    // runs by now.
    bool stopEndedWindowCapture();
    // Nothing without a URL.
    void setWebBackground(const std::optional<std::string>& url);
    // The program of the page `url` stopped by itself (or cannot start):
    // while that page is still the background, it is no longer (a line in the
    // log says so, and `why`); false when another background (or none) is by
    // now.
    bool stopEndedWebPage(const std::string& url, const std::string& why = "the program that showed the page stopped");
    // A web page's snapshot, while a web page is the background.
    void updateWebFrame(const media::PixelBufferRef& pixelBuffer);
    // A local path or file: URL, or an http(s) URL; plays in a loop. A movie
    // that cannot be played is reported to the delegate with the number
    // answered here.
    uint64_t playVideoBackground(const std::string& url);
    // Stops the movie `video` when it failed and is still the background;
    // false when another background (or none) is by now.
    bool stopFailedVideo(uint64_t video);
    // playVideo false, the player without item, the display link stopped.
    void stopVideoBackground();
    // What a change of background or scene does first: video, capture and web
    // page all stopped.
    void stopAllBackgrounds();
    // From the end of the movie: back to its start while playVideo holds.
    void restartVideo();

    uint32_t currentWindowID() const { return currentWindowID_.load(); }
    bool isCaptureScreen() const { return isCaptureScreen_.load(); }
    bool playVideo() const { return playVideo_.load(); }
    bool playWebbrowser() const { return playWebbrowser_.load(); }
    std::string webUrl() const;
    // Whether a window or display capturer runs (for the owner's checks).
    bool windowCaptureRunning() const;
    bool displayCaptureRunning() const;
    bool displayLinkRunning() const;

    // Delegate entry points.
    void outputImage(const media::PixelBufferRef& image, uint32_t windowID) override;
    void windowEnded(uint32_t windowID) override;
    void videoOutput(const media::SampleBufferRef& sampleBuffer, uint32_t windowID) override;
    void outputMediaDataWillChange(const std::shared_ptr<avfoundation::PlayerItemVideoOutput>& output) override;
    void handleDisplayLinkCallback(media::Time outputTime);

private:
    BackgroundSources(std::weak_ptr<BackgroundSourcesDelegate> delegate, std::string displayName);
    void stopAllCaptures();  // with captureMutex_ held
    void handleDisplayPicture(const media::PixelBufferRef& pixelBuffer, uint64_t generation);
    media::PixelBufferRef copyPicture(const media::PixelBufferRef& pixelBuffer);
    std::shared_ptr<BackgroundSourcesDelegate> delegate() const { return delegate_.lock(); }
    void setPlayVideo(bool value);
    void setPlayWebbrowser(bool value);

    const std::weak_ptr<BackgroundSourcesDelegate> delegate_;
    const std::string displayName_;
    std::atomic<uint32_t> currentWindowID_{0};
    std::atomic<bool> isCaptureScreen_{false};
    std::atomic<bool> playVideo_{false};
    std::atomic<bool> playWebbrowser_{false};

    mutable std::mutex captureMutex_;
    std::unique_ptr<JqvWindowCapture> wincapture_;
    std::shared_ptr<ScreenCapture> displayCapture_;
    // Bumped by every start and stop: display pictures of an earlier capture
    // still in flight are dropped.
    std::atomic<uint64_t> captureGeneration_{0};
    std::atomic<bool> displayCapturing_{false};

    mutable std::mutex webMutex_;
    std::string webUrl_;

    // The video: guarded by videoMutex_; the display link's callback only
    // takes outputMutex_, so the link can be stopped under videoMutex_.
    mutable std::mutex videoMutex_;
    std::unique_ptr<avfoundation::Player> videoPlayer_;
    std::unique_ptr<media::DisplayLink> displayLink_;
    notify::Token endObserver_;
    dispatch::QueueRef videoQueue_;
    // Bumped by every start and stop of a movie (under videoMutex_).
    uint64_t video_ = 0;
    notify::Token failureObserver_;
    mutable std::mutex outputMutex_;
    std::shared_ptr<avfoundation::PlayerItemVideoOutput> videoOutput_;
    std::shared_ptr<media::PixelBufferPool> copyPool_;
};

}  // namespace velorin
