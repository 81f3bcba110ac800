// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundsModel.h"

#include <QUrl>

#include "core/VImageConvert.h"
#include "home/MainThreadQt.h"
#include "platform/avfoundation/MediaUrl.h"
#include "platform/log/Log.h"

namespace velorin {

// The live sources hold their delegate weakly and report on their own
// threads; the model's signals playVideoChanged()/playWebbrowserChanged()
// share their names with the delegate's operations: a small object of its
// own stands between. Pictures go straight to the road's hooks; changes of
// the flags reach the model on the main thread, in their order.
class BackgroundsModel::SourcesRoute : public BackgroundSourcesDelegate {
public:
    SourcesRoute(BackgroundsModel* owner, std::shared_ptr<const Hooks> hooks)
        : owner_(owner), hooks_(std::move(hooks)) {}

    void updateBackgroundElement(const media::PixelBufferRef& pixelBuffer) override {
        hooks_->updateElement(pixelBuffer);
    }
    void updateBackgroundPreview(const media::PixelBufferRef& pixelBuffer) override {
        hooks_->publishPreview(pixelBuffer);
    }
    void updateVideoPreview(const media::PixelBufferRef& pixelBuffer) override {
        hooks_->publishVideoPreview(pixelBuffer);
    }
    void layoutCameraBoxSmall() override {
        dispatch::runOnMain(owner_, [](BackgroundsModel& model) { model.hooks_->layoutCameraBox(false); });
    }
    void playWebbrowserChanged(bool value) override {
        dispatch::runOnMain(owner_, [value](BackgroundsModel& model) { model.setPlayWebbrowser(value); });
    }
    void playVideoChanged(bool value) override {
        dispatch::runOnMain(owner_, [value](BackgroundsModel& model) { model.setPlayVideo(value); });
    }
    void windowBackgroundEnded() override {
        dispatch::postToMain(owner_, [](BackgroundsModel& model) { model.windowBackgroundEnded(); });
    }
    void videoBackgroundFailed(uint64_t video, const std::string& url, avfoundation::PlayerItem::Failure failure,
                               const std::string& why) override {
        const auto source = avfoundation::mediaSourceForUrl(url);
        const bool remote = !source || source->remote;
        dispatch::postToMain(owner_, [video, remote, failure, why](BackgroundsModel& model) {
            model.videoFailed(video, remote, failure, why);
        });
    }
    // The model is going: nothing reaches it any more.
    void detach() { owner_.clear(); }

private:
    QPointer<BackgroundsModel> owner_;
    const std::shared_ptr<const Hooks> hooks_;
};

BackgroundsModel::BackgroundsModel(Hooks hooks, std::string displayName)
    : hooks_(std::make_shared<const Hooks>(std::move(hooks))),
      route_(std::make_shared<SourcesRoute>(this, hooks_)),
      sources_(BackgroundSources::create(route_, std::move(displayName))) {
    // Each web page is being loaded from its start until its first picture.
    QObject::connect(this, &BackgroundsModel::playWebbrowserChanged, this, [this] {
        if (webPageLoading() != playWebbrowser()) setWebPageLoading(playWebbrowser());
    });
    // A stopped movie leaves no picture in the movie layer.
    QObject::connect(this, &BackgroundsModel::playVideoChanged, this, [this] {
        if (playVideo()) return;
        hooks_->withdrawVideoPreview();
        if (videoFrame()) setVideoFrame(nullptr);
    });
}

BackgroundsModel::~BackgroundsModel() {
    route_->detach();
    sources_->stopAllBackgrounds();
}

// ---- choices ---------------------------------------------------------------------

void BackgroundsModel::changeBackground(const BackgroundItemRef& item) {
    forgetEndedBackground();
    // Taken at the first choice: a list's item does not keep a whole picture.
    imaging::ImageRef checked = item ? std::exchange(item->checkedPicture, nullptr) : nullptr;
    dropPendingStillBackground();
    hooks_->layoutCameraBox(true);
    stopAllBackgrounds();
    auto copy = hooks_->saveSceneBackground(item);
    if (!copy) return;
    switch (copy->type) {
    case BackgroundType::image:
        setImageBackground(copy, std::move(checked));
        break;
    case BackgroundType::video:
        setVideoBackground(copy);
        break;
    case BackgroundType::webbrowser:
        setWebBackground(copy);
        break;
    default:
        break;
    }
}

void BackgroundsModel::clearImageBackground() {
    // A selected scene whose background is no still picture keeps it.
    if (const auto kept = hooks_->selectedSceneBackground(); kept && (!*kept || (*kept)->type != BackgroundType::image))
        return;
    forgetEndedBackground();
    hooks_->saveSceneBackground(nullptr);
    setImageBackground(nullptr);
}

void BackgroundsModel::addScreen(const AppScreenItemRef& item) {
    if (!item) return;
    forgetEndedBackground();
    dropPendingStillBackground();
    if (!item->capture()) {
        hooks_->saveSceneBackground(nullptr);
        stopScreenCapture();
        return;
    }
    hooks_->layoutCameraBox(false);
    stopVideoBackground();
    startScreenCapture(item);
    auto window = std::make_shared<BackgroundItem>();
    window->windowID = item->windowID;
    window->type = BackgroundType::app_window;
    hooks_->saveSceneBackground(window);
}

void BackgroundsModel::restoreBackground(const BackgroundItemRef& kept) {
    forgetEndedBackground();
    stopAllBackgrounds();
    // Only a still picture goes to the still loader: a movie's or a page's
    // address is no picture (a movie file would be read whole for nothing).
    if (!kept || kept->type == BackgroundType::image) {
        setImageBackground(kept);
        return;
    }
    dropPendingStillBackground();
    switch (kept->type) {
    case BackgroundType::webbrowser: {
        auto page = std::make_shared<BackgroundItem>();
        page->url = kept->url;
        page->type = kept->type;
        setWebBackground(page);
        break;
    }
    case BackgroundType::app_window: {
        auto window = std::make_shared<AppScreenItem>();
        window->windowID = kept->windowID;
        startScreenCapture(window);
        break;
    }
    case BackgroundType::video:
        // The stop above took the movie out of the player, so there is
        // nothing to start again from the beginning: the kept movie is
        // loaded anew, as when it was chosen.
        setVideoBackground(kept);
        break;
    default:
        break;
    }
}

// ---- the still picture -------------------------------------------------------------

media::PixelBufferRef BackgroundsModel::backgroundCVbuffer() const {
    std::lock_guard lock(stillLock_);
    return still_;
}

imaging::ImageRef BackgroundsModel::loadBackgroundImage(const BackgroundItem& item) const {
    if (!item.url || !StillBackground::acceptedName(*item.url, item.local)) return nullptr;
    return StillBackground::decode(*item.url, item.local);
}

void BackgroundsModel::showPicture(const media::PixelBufferRef& picture) const {
    hooks_->updateElement(picture);
    hooks_->publishPreview(picture);
}

void BackgroundsModel::setImageBackground(const BackgroundItemRef& item, imaging::ImageRef decoded) {
    // Every call is a new choice: a picture still being made ready for an
    // earlier one is dropped when it is ready.
    const uint64_t choice = ++*choice_;
    if (!item) {
        stillIsBackground_ = false;
        // A picture still on its way to the preview must not bring it back.
        hooks_->withdrawPreview();
        setBackgroundFrame(nullptr);
        hooks_->removeElement();
        return;
    }
    if (!item->url) return;
    const std::string url = *item->url;
    const bool local = item->local;
    if (!StillBackground::acceptedName(url, local)) return;
    // The main thread only swaps the result in, if no later choice came.
    worker_->async([owner = QPointer<BackgroundsModel>(this), latest = choice_, loads = stillLoads_, choice, url,
                    local, blur = blurTipValue(), decoded = std::move(decoded)]() mutable {
        if (latest->load() != choice) return;
        if (!decoded) ++*loads;
        auto still = std::make_shared<StillBackground>(decoded ? StillBackground::prepare(std::move(decoded), blur)
                                                               : StillBackground::prepare(url, local, blur));
        if (!still->sharp) return;
        dispatch::postToMain(owner, [latest, choice, still](BackgroundsModel& model) {
            if (latest->load() == choice) model.showStillBackground(*still);
        });
    });
}

void BackgroundsModel::showStillBackground(const StillBackground& still) {
    {
        std::lock_guard lock(stillLock_);
        still_ = still.sharp;
    }
    stillIsBackground_ = true;
    const auto strength = blurTipValue();
    // Without a blur chip the picture is kept but not shown.
    if (!strength) return;
    // The blur chip moved while the worker blurred: blurred again, on the worker.
    if (strength != still.blur) return applyBackgroundBlur(*strength);
    showPicture(still.shown());
}

void BackgroundsModel::dropPendingStillBackground() {
    ++*choice_;
    stillIsBackground_ = false;
}

void BackgroundsModel::applyBackgroundBlur(int strength) {
    auto sharp = backgroundCVbuffer();
    // A picture that another background or none replaced stays away.
    if (!sharp || !stillIsBackground_) return;
    // Every call is a new strength: a blur still running for an earlier one
    // is dropped when it is done.
    const uint64_t blur = ++*blurChoice_;
    if (strength < 1) {
        showPicture(sharp);
        return;
    }
    // Blurring a picture of up to 4K takes tens of milliseconds: the worker
    // does it, and the main thread only swaps the result in while neither
    // the picture nor the strength has changed since.
    const uint64_t choice = choice_->load();
    worker_->async([owner = QPointer<BackgroundsModel>(this), blurs = blurChoice_, blur, choices = choice_, choice,
                    sharp, strength] {
        if (blurs->load() != blur || choices->load() != choice) return;
        auto blurred = VImageConvert::boxBlur(sharp, static_cast<float>(strength) / 100.0f);
        if (!blurred) return;
        dispatch::postToMain(owner, [blurs, blur, choices, choice, sharp, blurred](BackgroundsModel& model) {
            if (blurs->load() != blur || choices->load() != choice) return;
            if (model.backgroundCVbuffer() != sharp) return;
            model.showPicture(blurred);
        });
    });
}

void BackgroundsModel::blurChipMoved(int strength) {
    setBlurTipValue(strength);
    if (backgroundCVbuffer()) applyBackgroundBlur(strength);
}

// ---- live backgrounds ----------------------------------------------------------------

void BackgroundsModel::startScreenCapture(const AppScreenItemRef& item) {
    if (item) sources_->startScreenCapture(item->windowID);
}

void BackgroundsModel::stopScreenCapture() { sources_->stopScreenCapture(); }

void BackgroundsModel::stopVideoBackground() { sources_->stopVideoBackground(); }

void BackgroundsModel::stopAllBackgrounds() { sources_->stopAllBackgrounds(); }

void BackgroundsModel::setWebBackground(const BackgroundItemRef& item) {
    if (item) sources_->setWebBackground(item->url);
}

void BackgroundsModel::updateWebFrame(const std::string& url, const media::PixelBufferRef& buffer) {
    // A page chosen before the one being loaded may still draw while its
    // program ends: its pictures neither show nor end the loading.
    if (url != sources_->webUrl()) return;
    if (buffer && webPageLoading()) setWebPageLoading(false);
    sources_->updateWebFrame(buffer);
}

void BackgroundsModel::setVideoBackground(const BackgroundItemRef& item) {
    if (!item || !item->url) return;
    if (!item->local) {
        const QUrl url(QString::fromStdString(*item->url), QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) {
            log::error("video background \"" + *item->url + "\" is no URL; ignored");
            return;
        }
    }
    playVideoBackground(*item->url);
}

void BackgroundsModel::playVideoBackground(const std::string& url) { sources_->playVideoBackground(url); }

void BackgroundsModel::restartVideo() { sources_->restartVideo(); }

void BackgroundsModel::windowBackgroundEnded() {
    if (sources_->stopEndedWindowCapture()) backgroundWentAway(BackgroundType::app_window);
}

void BackgroundsModel::webPageFailed(const std::string& url, WebPageFault fault) {
    if (fault == WebPageFault::none) return;
    if (webPageLoading() && sources_->webUrl() == url) setWebPageLoading(false);
    if (fault == WebPageFault::notLoaded) {
        if (!sources_->playWebbrowser() || sources_->webUrl() != url) return;
        log::info("The web page background did not load: its address forms none, or its load failed.");
        webPageFault_ = fault;
        setWebPageNotLoaded(true);
        return;
    }
    const bool ended = fault == WebPageFault::stopped ? sources_->stopEndedWebPage(url)
                                                      : sources_->stopEndedWebPage(url, "its program cannot start");
    if (!ended) return;
    webPageFault_ = fault;
    backgroundWentAway(BackgroundType::webbrowser);
}

void BackgroundsModel::videoFailed(uint64_t video, bool remote, avfoundation::PlayerItem::Failure failure,
                                   const std::string& why) {
    if (!sources_->stopFailedVideo(video)) return;
    // FFmpeg's words without the step that gave them.
    std::string detail = why;
    for (const std::string_view step : {"cannot open: ", "cannot start again: "})
        if (detail.starts_with(step)) detail.erase(0, step.size());
    videoFault_ = {failure, remote, std::move(detail)};
    backgroundWentAway(BackgroundType::video);
}

void BackgroundsModel::backgroundWentAway(BackgroundType type) {
    // It does not come back by itself: the scene does not start it again.
    hooks_->saveSceneBackground(nullptr);
    hooks_->withdrawPreview();
    setBackgroundFrame(nullptr);
    hooks_->removeElement();
    endedBackground_ = type;
    setBackgroundEnded(true);
}

void BackgroundsModel::forgetEndedBackground() {
    endedBackground_ = BackgroundType::none;
    webPageFault_ = WebPageFault::none;
    videoFault_ = {};
    if (backgroundEnded()) setBackgroundEnded(false);
    if (webPageNotLoaded()) setWebPageNotLoaded(false);
}

void BackgroundsModel::offerVideoFrame(const imaging::ImageRef& image) {
    if (playVideo()) setVideoFrame(image);
}

}  // namespace velorin
