// SPDX-License-Identifier: GPL-3.0-or-later
// Live backgrounds: an application window, the display, a web page or a
// video file. BackgroundSources runs them; its pictures go through the route
// below straight into the frame road's background element (and, for windows
// and the display, the background preview), and its flags become the
// published ones.
#include <QUrl>

#include "home/HomeViewModel.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

// The sources hold their delegate weakly, and the controller is a QObject
// whose signals playVideoChanged()/playWebbrowserChanged() share their names
// with the delegate's operations: a small object of its own stands between.
class HomeViewModel::BackgroundRoute : public BackgroundSourcesDelegate {
public:
    BackgroundRoute(std::weak_ptr<HomeViewModel> owner, std::weak_ptr<FrameRoad> road)
        : owner_(std::move(owner)), road_(std::move(road)) {}

    void updateBackgroundElement(const media::PixelBufferRef& pixelBuffer) override {
        if (auto road = road_.lock()) road->updateBackgroundElement(pixelBuffer);
    }
    void updateBackgroundPreview(const media::PixelBufferRef& pixelBuffer) override {
        if (auto road = road_.lock()) road->publishBackgroundFrame(pixelBuffer);
    }
    void updateVideoPreview(const media::PixelBufferRef& pixelBuffer) override {
        if (auto road = road_.lock()) road->publishVideoFrame(pixelBuffer);
    }
    void layoutCameraBoxSmall() override {
        if (auto owner = owner_.lock()) owner->layoutCameraBox(false);
    }
    void playWebbrowserChanged(bool value) override {
        publish([value](HomeViewModel& owner) { owner.setPlayWebbrowser(value); });
    }
    void playVideoChanged(bool value) override {
        publish([value](HomeViewModel& owner) { owner.setPlayVideo(value); });
    }

private:
    // Changes made on the main thread are published in their order right
    // away; any other thread hops to the main queue first.
    void publish(std::function<void(HomeViewModel&)> change) { dispatch::runOnMain(owner_, std::move(change)); }

    std::weak_ptr<HomeViewModel> owner_;
    std::weak_ptr<FrameRoad> road_;
};

void HomeViewModel::makeBackgroundSources() {
    backgroundRoute_ = std::make_shared<BackgroundRoute>(weak_from_this(), road_);
    backgroundSources_ = BackgroundSources::create(backgroundRoute_);
}

void HomeViewModel::stopVideoBackground() { backgroundSources_->stopVideoBackground(); }

void HomeViewModel::startScreenCapture(const AppScreenItemRef& item) {
    if (!item) return;
    backgroundSources_->startScreenCapture(item->windowID);
}

void HomeViewModel::stopScreenCapture() { backgroundSources_->stopScreenCapture(); }

void HomeViewModel::stopAllBackgrounds() { backgroundSources_->stopAllBackgrounds(); }

void HomeViewModel::changeBackground(const BackgroundItemRef& item) {
    dropPendingStillBackground();
    layoutCameraBox(true);
    stopAllBackgrounds();
    auto copy = saveSceneBackground(item);
    if (!copy) return;
    switch (copy->type) {
    case BackgroundType::image:
        setImageBackground(copy);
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

void HomeViewModel::clearImageBackground() {
    for (const auto& scene : scenes()) {
        if (!scene->selected()) continue;
        if (!scene->backgroundSource || scene->backgroundSource->type != BackgroundType::image) return;
        break;
    }
    saveSceneBackground(nullptr);
    setImageBackground(nullptr);
}

void HomeViewModel::setWebBackground(const BackgroundItemRef& item) {
    if (!item) return;
    backgroundSources_->setWebBackground(item->url);
}

void HomeViewModel::updateWebFrame(const media::PixelBufferRef& buffer) { backgroundSources_->updateWebFrame(buffer); }

void HomeViewModel::setVideoBackground(const BackgroundItemRef& item) {
    if (!item || !item->url) return;
    if (item->local) {
        playVideoBackground(*item->url);
        return;
    }
    const QUrl url(QString::fromStdString(*item->url), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        log::error("video background \"" + *item->url + "\" is no URL; ignored");
        return;
    }
    playVideoBackground(*item->url);
}

void HomeViewModel::playVideoBackground(const std::string& url) { backgroundSources_->playVideoBackground(url); }

void HomeViewModel::restartVideo() { backgroundSources_->restartVideo(); }

void HomeViewModel::addScreen(const AppScreenItemRef& item) {
    if (!item) return;
    dropPendingStillBackground();
    if (!item->capture()) {
        saveSceneBackground(nullptr);
        stopScreenCapture();
        return;
    }
    layoutCameraBox(false);
    stopVideoBackground();
    startScreenCapture(item);
    auto window = std::make_shared<BackgroundItem>();
    window->windowID = item->windowID;
    window->type = BackgroundType::app_window;
    saveSceneBackground(window);
}

}  // namespace velorin
