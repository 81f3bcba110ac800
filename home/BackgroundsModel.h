// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background of the home screen's picture: a still picture, which
// follows the blur chip, or a live source that BackgroundSources runs (an
// application window, the display, a web page or a movie). It takes the
// background panel's and the window picker's choices, brings back the choice
// a scene kept when that scene is selected again, and publishes what the
// preview shows of it: the still or captured picture (backgroundFrame),
// whether a movie or a web page is the background (playVideo,
// playWebbrowser) and the movie's newest picture (videoFrame). A window
// background whose window goes (its program ended), a web page whose
// program stops or cannot start, or a movie that cannot be played (its
// address cannot be reached, or gives no picture) leaves the composition and
// the preview at once, and backgroundEnded says so until the next choice;
// a web page whose
// address does not load stays (what its view shows instead is the
// background), and webPageNotLoaded says so until the next choice.
//
// The controller owns it and gives it, through its hooks, the frame road's
// background side, the camera box and the selected scene; views bind to it.
//
// Main thread unless said otherwise. A still picture is decoded, scaled and
// blurred on the model's own worker and swapped in from the main queue,
// unless a later choice came meanwhile; live pictures reach the road on their
// sources' threads.

#include <QObject>
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "home/AppScreenItem.h"
#include "home/BackgroundItem.h"
#include "home/BackgroundSources.h"
#include "home/Published.h"
#include "home/StillBackground.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBuffer.h"

namespace velorin {

class BackgroundsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velorin::imaging::ImageRef backgroundFrame READ backgroundFrame WRITE setBackgroundFrame NOTIFY
                   backgroundFrameChanged)
    Q_PROPERTY(bool playVideo READ playVideo WRITE setPlayVideo NOTIFY playVideoChanged)
    Q_PROPERTY(bool playWebbrowser READ playWebbrowser WRITE setPlayWebbrowser NOTIFY playWebbrowserChanged)
    Q_PROPERTY(velorin::imaging::ImageRef videoFrame READ videoFrame WRITE setVideoFrame NOTIFY videoFrameChanged)
    Q_PROPERTY(bool backgroundEnded READ backgroundEnded WRITE setBackgroundEnded NOTIFY backgroundEndedChanged)
    Q_PROPERTY(bool webPageNotLoaded READ webPageNotLoaded WRITE setWebPageNotLoaded NOTIFY webPageNotLoadedChanged)
    Q_PROPERTY(bool webPageLoading READ webPageLoading WRITE setWebPageLoading NOTIFY webPageLoadingChanged)

public:
    // What went wrong with the web page shown as the background.
    enum class WebPageFault { none, stopped, cannotStart, notLoaded };
    // What went wrong with the movie shown as the background: where it comes
    // from (a local file or an online address), what kept it from playing
    // and FFmpeg's own words for it.
    struct VideoFault {
        avfoundation::PlayerItem::Failure failure = avfoundation::PlayerItem::Failure::none;
        bool remote = false;
        std::string detail;
    };

    struct Hooks {
        // The road's background element (any thread), and the background
        // taken out of the composition.
        std::function<void(const media::PixelBufferRef&)> updateElement;
        std::function<void()> removeElement;
        // The newest picture for the background preview and for the movie
        // layer (any thread; the road hands them back on the main queue as
        // backgroundFrame and videoFrame), and the drop of one on its way.
        std::function<void(const media::PixelBufferRef&)> publishPreview;
        std::function<void()> withdrawPreview;
        std::function<void(const media::PixelBufferRef&)> publishVideoPreview;
        std::function<void()> withdrawVideoPreview;
        // The camera box over the whole preview (true) or small in its corner.
        std::function<void(bool full)> layoutCameraBox;
        // The selected scene keeps a copy of the choice (none: it forgets its
        // background); the copy is returned, none without a selected scene.
        std::function<BackgroundItemRef(const BackgroundItemRef&)> saveSceneBackground;
        // The selected scene's kept choice; nullopt when no scene is selected.
        std::function<std::optional<BackgroundItemRef>()> selectedSceneBackground;
    };

    // `displayName` empty: $DISPLAY, for window and display capture.
    explicit BackgroundsModel(Hooks hooks, std::string displayName = {});
    ~BackgroundsModel() override;

    // ---- Choices -----------------------------------------------------------
    // The background panel's choice: the full camera box, every live
    // background stopped, the selected scene keeps a copy of the item, and
    // the copy is shown by its type. A picture the item carries from its
    // import's check is taken from it and shown without reading the file.
    void changeBackground(const BackgroundItemRef& item);
    // The panel's choice of no picture (its "original" entry): a still
    // picture chosen before leaves the preview, the composition and the
    // selected scene; a window, display, web page or movie background stays.
    void clearImageBackground();
    // The window picker's choice: capture it (corner camera box, the movie
    // stopped, the scene keeps the window), or with `capture` false the
    // scene forgets its background and capture stops.
    void addScreen(const AppScreenItemRef& item);
    // A scene was selected: what it kept comes back (none removes the
    // background); a movie starts again from its beginning.
    void restoreBackground(const BackgroundItemRef& kept);

    // ---- The still picture -------------------------------------------------
    // A still picture as background, or none to remove the background. Every
    // call is a new choice: the picture shows once ready unless a later
    // choice came meanwhile; none takes effect at once. `decoded`, when
    // given, is the item's picture decoded already: the file is not read.
    void setImageBackground(const BackgroundItemRef& item, imaging::ImageRef decoded = nullptr);
    // The item's picture, decoded on the caller's thread.
    imaging::ImageRef loadBackgroundImage(const BackgroundItem& item) const;
    // The still picture blurred by `strength` (0 to 100) as background, while
    // it is the background; the newest strength wins.
    void applyBackgroundBlur(int strength);
    // The blur chip moved: later pictures take its strength, and the one
    // there now is blurred anew.
    void blurChipMoved(int strength);
    // The sharp still picture last shown (any thread); it stays when another
    // background replaces it.
    media::PixelBufferRef backgroundCVbuffer() const;
    // The still picture files the worker has started to read so far (for
    // diagnostics and tests); a picture decoded already reads none.
    uint64_t stillLoads() const { return stillLoads_->load(); }
    // The queue that reads and blurs the still pictures (tests hold it).
    const dispatch::QueueRef& stillWorker() const { return worker_; }
    // The blur chip's value, when there is a blur chip.
    std::optional<int> blurTipValue() const { return blurTipValue_; }
    void setBlurTipValue(std::optional<int> value) { blurTipValue_ = value; }

    // ---- Live backgrounds --------------------------------------------------
    // The window `item->windowID`, or the whole display for 666666.
    void startScreenCapture(const AppScreenItemRef& item);
    void stopScreenCapture();
    void stopVideoBackground();
    // Movie, capture and web page all stopped.
    void stopAllBackgrounds();
    // The item's `url` as the background page; nothing without one.
    void setWebBackground(const BackgroundItemRef& item);
    // A snapshot of the page while a page is the background.
    // A picture of the page at `url`; taken while that page is the one chosen.
    void updateWebFrame(const std::string& url, const media::PixelBufferRef& buffer);
    std::string webUrl() const { return sources_->webUrl(); }
    // A local item's path, or a remote item's URL; nothing without a URL or
    // for a remote text that is no URL.
    void setVideoBackground(const BackgroundItemRef& item);
    void playVideoBackground(const std::string& url);
    void restartVideo();
    // The window shown as background is gone: the selected scene forgets
    // it, and neither the composition nor the preview keeps its picture.
    // Nothing when another background was chosen meanwhile.
    void windowBackgroundEnded();
    // The program of the page `url` stopped by itself, or cannot start: the
    // same, while that page is still the background. Its address did not
    // load: while it is still the background, webPageNotLoaded says so.
    void webPageFailed(const std::string& url, WebPageFault fault);
    // What ended while backgroundEnded holds (app_window or webbrowser),
    // else none; set before backgroundEnded turns true.
    BackgroundType endedBackground() const { return endedBackground_; }
    // What went wrong with the web page while backgroundEnded (for a web
    // page) or webPageNotLoaded holds, else none; set before either turns true.
    WebPageFault webPageFault() const { return webPageFault_; }
    // The movie `video` of the sources cannot be played: while it is still
    // the background it is no longer, and backgroundEnded says why.
    void videoFailed(uint64_t video, bool remote, avfoundation::PlayerItem::Failure failure, const std::string& why);
    // What went wrong with the movie while backgroundEnded holds for one.
    const VideoFault& videoFault() const { return videoFault_; }
    const std::shared_ptr<BackgroundSources>& backgroundSources() const { return sources_; }

    // ---- Pictures the road delivers (main thread) --------------------------
    // A movie picture for the movie layer; one that arrives after its movie
    // stopped shows nothing.
    void offerVideoFrame(const imaging::ImageRef& image);

    VELORIN_PUBLISHED(imaging::ImageRef, backgroundFrame, setBackgroundFrame);
    VELORIN_PUBLISHED(bool, playVideo, setPlayVideo) = false;
    VELORIN_PUBLISHED(bool, playWebbrowser, setPlayWebbrowser) = false;
    // The newest picture of the movie while one plays (none after it stops).
    VELORIN_PUBLISHED(imaging::ImageRef, videoFrame, setVideoFrame);
    // The live background ended by itself (its window closed, its page's
    // program stopped); false again with the next choice of background or
    // scene.
    VELORIN_PUBLISHED(bool, backgroundEnded, setBackgroundEnded) = false;
    // The web page shown as the background did not load; false again with
    // the next choice of background or scene.
    VELORIN_PUBLISHED(bool, webPageNotLoaded, setWebPageNotLoaded) = false;
    // A web page is the background and has drawn no picture yet (it is
    // being loaded); false with its first picture, its fault or its stop.
    VELORIN_PUBLISHED(bool, webPageLoading, setWebPageLoading) = false;

Q_SIGNALS:
    void backgroundFrameChanged();
    void playVideoChanged();
    void playWebbrowserChanged();
    void videoFrameChanged();
    void backgroundEndedChanged();
    void webPageNotLoadedChanged();
    void webPageLoadingChanged();

private:
    class SourcesRoute;

    void showStillBackground(const StillBackground& still);
    // A choice of another kind of background (or none): a still picture on
    // its way is not shown, and the one shown before is no longer the
    // background.
    void dropPendingStillBackground();
    void showPicture(const media::PixelBufferRef& picture) const;
    // A live background of `type` ended by itself.
    void backgroundWentAway(BackgroundType type);
    // A new choice: the word that a background ended goes.
    void forgetEndedBackground();

    const std::shared_ptr<const Hooks> hooks_;
    std::shared_ptr<SourcesRoute> route_;
    std::shared_ptr<BackgroundSources> sources_;

    mutable std::mutex stillLock_;  // still_
    media::PixelBufferRef still_;
    // The still picture is the background now. The sharp copy outlives it (a
    // scene without a background keeps it), but a blur chip change shows it
    // only while it is.
    bool stillIsBackground_ = false;
    BackgroundType endedBackground_ = BackgroundType::none;
    WebPageFault webPageFault_ = WebPageFault::none;
    VideoFault videoFault_;
    std::optional<int> blurTipValue_;
    // The number of the newest choice of background, and of the newest blur
    // strength asked: written on the main thread, read by the worker to skip
    // stale work.
    const std::shared_ptr<std::atomic<uint64_t>> choice_ = std::make_shared<std::atomic<uint64_t>>(0);
    const std::shared_ptr<std::atomic<uint64_t>> blurChoice_ = std::make_shared<std::atomic<uint64_t>>(0);
    const std::shared_ptr<std::atomic<uint64_t>> stillLoads_ = std::make_shared<std::atomic<uint64_t>>(0);
    const dispatch::QueueRef worker_ = dispatch::Queue::createSerial("com.quadrell.velorin.stillbackground");
};

}  // namespace velorin
