// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/AppScreenViewModel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>

#include "core/GenerateUUID.h"
#include "platform/dispatch/BackgroundPriority.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/BandScaler.h"
#include "platform/log/Log.h"
#include "sources/screen/JqvVideoCapturer.h"
#include "sources/screen/JqvWindowCapture.h"

namespace velorin::ui {

// The display capturer's delegate and the owner of the work off the main
// thread. It knows the model only on the main thread, through a pointer the
// model clears when it goes.
//
// Everything it does off the main thread runs on its one queue, the display
// capturer's work included, and windows and the display are read band by
// band and scaled on the way into tiles from the pool: the picker and the X
// server take turns on one core, neither for long at a time, so the GUI
// thread finds a core free when it wakes, or waits for one band at most. No
// picture at a window's or the display's own size is ever made.
class AppScreenViewModel::Gatherer : public JqvVideoCapturerDelegate, public std::enable_shared_from_this<Gatherer> {
public:
    // How often and how long windows hidden in part are looked at until
    // their programs have drawn them.
    static constexpr auto kStep = std::chrono::milliseconds(15);
    static constexpr auto kPatience = std::chrono::seconds(3);

    Gatherer(AppScreenViewModel* model, std::string displayName, std::shared_ptr<media::PixelBlockPool> tiles)
        : model_(model),
          displayName_(std::move(displayName)),
          wincapture_(std::make_shared<JqvWindowCapture>(displayName_)),
          tiles_(tiles ? std::move(tiles) : std::make_shared<media::PixelBlockPool>()),
          passes_(dispatch::Queue::createSerial("com.velorin.picker.thumbnails")) {
        // A dozen windows keep a core busy for a while: the GUI thread and
        // the frame road go first.
        passes_->async([] { dispatch::lowerToBackgroundPriority(); });
    }

    // A pass over the display and every window, on the gatherer's own queue.
    void startPass() {
        passes_->async([self = shared_from_this()] { self->gather(); });
    }

    void gather() {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            if (!capturer_) {
                std::weak_ptr<Gatherer> weak = weak_from_this();
                JqvVideoCapturer::Options options;
                options.queue = passes_;
                // Display frames come at the tile's size.
                options.frameSize = [weak](int& width, int& height) {
                    if (auto self = weak.lock()) {
                        const QSize size = thumbnailSize({width, height}, self->cell());
                        width = size.width();
                        height = size.height();
                    }
                };
                capturer_ = JqvVideoCapturer::create(weak_from_this(), displayName_, std::move(options));
            }
            capturer_->start();
        }
        const auto ids = wincapture_->getWindowIDs();
        if (!ids) return;
        const int pass = ++pass_;
        thumbnailsUntil_ = std::chrono::steady_clock::now() + kPatience;
        wincapture_->beginThumbnails(*ids, thumbnailTarget(), thumbnailDelivery());
        nextThumbnails(pass);
    }

    // Thumbnails of windows hidden in part come once they are whole: looked
    // for every step, between the other work of the queue (the display's
    // frames), until none waits or patience runs out.
    void nextThumbnails(int pass) {
        if (pass != pass_) return;  // a later pass took over
        if (closed_.load() || std::chrono::steady_clock::now() > thumbnailsUntil_ ||
            !wincapture_->continueThumbnails(thumbnailTarget(), thumbnailDelivery())) {
            wincapture_->endThumbnails();
            return;
        }
        passes_->asyncAfter(kStep, [weak = weak_from_this(), pass] {
            if (auto self = weak.lock()) self->nextThumbnails(pass);
        });
    }

    JqvWindowCapture::ThumbnailTarget thumbnailTarget() {
        return [this](int width, int height) {
            const QSize size = thumbnailSize({width, height}, cell());
            return tiles_->createPixelBuffer(size.width(), size.height());
        };
    }

    // A window's thumbnail to its item; none: listed, its picture to come.
    JqvWindowCapture::ThumbnailDelivery thumbnailDelivery() {
        return [this](uint32_t id, media::PixelBufferRef tile) {
            if (!tile) {
                toModel([id](AppScreenViewModel& model) { model.listWindowItem(id); });
                return;
            }
            auto image = imaging::Image::over(std::move(tile), imaging::AlphaMode::premultiplied);
            if (!image) return;
            toModel([id, image = imaging::ImageRef(std::move(image))](AppScreenViewModel& model) {
                model.updateWindowItem(id, image);
            });
        };
    }

    void stopDisplay() {
        std::lock_guard lock(mutex_);
        if (capturer_) capturer_->stop();
    }

    // The model goes (main thread): nothing reaches it any more.
    void close() {
        model_ = nullptr;
        std::lock_guard lock(mutex_);
        closed_ = true;
        if (capturer_) {
            capturer_->setDelegate({});
            capturer_->stop();
        }
    }

    std::weak_ptr<JqvVideoCapturer> capturer() {
        std::lock_guard lock(mutex_);
        return capturer_;
    }

    std::optional<std::string> appName(uint32_t windowID) const { return wincapture_->getAppName(windowID); }
    void setScale(double scale) { scale_ = scale > 0 ? scale : 1.0; }

    // Display frames, at the tile's size, on the gatherer's queue.
    void videoCapturerDidReceiveSampleBuffer(JqvVideoCapturer&, const media::SampleBufferRef& sample) override {
        if (!sample || !sample->imageBuffer()) return;
        auto tile = toTile(*sample->imageBuffer());
        if (!tile) return;
        toModel([tile](AppScreenViewModel& model) { model.updateDesktopItem(tile); });
    }
    void videoCapturerDidStart(JqvVideoCapturer&, int status) override {
        log::console("videoCapturer(_:didStartWithStatus:) " + std::to_string(status));
    }
    void videoCapturerDidStop(JqvVideoCapturer&, int status) override {
        log::console("videoCapturer(_:didStopWithStatus:) " + std::to_string(status));
    }

private:
    void toModel(std::function<void(AppScreenViewModel&)> change) {
        dispatch::postToMain(weak_from_this(), [change = std::move(change)](Gatherer& self) {
            if (self.model_) change(*self.model_);
        });
    }

    // The picker cell in pixels of the picker's screen.
    QSize cell() const {
        const double scale = scale_.load();
        return {static_cast<int>(std::lround(kCellSize.width() * scale)),
                static_cast<int>(std::lround(kCellSize.height() * scale))};
    }

    // A display frame in a tile of the pool (scaled, should the frame not
    // have come at the tile's size), so the frame goes back to its stream.
    imaging::ImageRef toTile(const media::PixelBuffer& picture) {
        if (picture.format() != media::PixelFormat::BGRA) return nullptr;
        const QSize size = thumbnailSize({picture.width(), picture.height()}, cell());
        auto tile = tiles_->createPixelBuffer(size.width(), size.height());
        if (!tile) return nullptr;
        const imaging::Buffer from = imaging::Buffer::of(picture);
        if (scaler_.start(from.width, from.height, imaging::Buffer::of(*tile)) != imaging::Error::none ||
            scaler_.feed(from, 0) != imaging::Error::none)
            return nullptr;
        // Captures are opaque: straight and premultiplied read alike.
        return imaging::Image::over(std::move(tile), imaging::AlphaMode::premultiplied);
    }

    AppScreenViewModel* model_;  // main thread only
    const std::string displayName_;
    const std::shared_ptr<JqvWindowCapture> wincapture_;
    const std::shared_ptr<media::PixelBlockPool> tiles_;
    imaging::BandScaler scaler_;  // on the gatherer's queue
    std::atomic<double> scale_{1.0};
    std::mutex mutex_;  // capturer_, and closed_ against a start
    std::shared_ptr<JqvVideoCapturer> capturer_;
    std::atomic<bool> closed_{false};
    // The last pass, and until when its hidden windows are waited for (on the queue).
    int pass_ = 0;
    std::chrono::steady_clock::time_point thumbnailsUntil_;
    const dispatch::QueueRef passes_;
};

AppScreenViewModel::AppScreenViewModel(std::string displayName, std::shared_ptr<media::PixelBlockPool> tiles)
    : gatherer_(std::make_shared<Gatherer>(this, std::move(displayName), std::move(tiles))) {}

AppScreenViewModel::~AppScreenViewModel() {
    gatherer_->close();
    for (const auto& subscription : subscriptions_) QObject::disconnect(subscription);
}

void AppScreenViewModel::refresh() {
    gatherer_->startPass();
}

std::weak_ptr<JqvVideoCapturer> AppScreenViewModel::displayCapturer() const { return gatherer_->capturer(); }

void AppScreenViewModel::setThumbnailScale(double devicePixelRatio) { gatherer_->setScale(devicePixelRatio); }

QSize AppScreenViewModel::thumbnailSize(QSize picture, QSize cell) {
    if (picture.isEmpty() || cell.isEmpty()) return picture;
    const double across = double(cell.width()) / picture.width();
    const double down = double(cell.height()) / picture.height();
    const bool wide = picture.width() > picture.height();
    const double factor = std::min(1.0, wide ? std::max(across, down) : std::min(across, down));
    return {std::max(1, static_cast<int>(std::lround(picture.width() * factor))),
            std::max(1, static_cast<int>(std::lround(picture.height() * factor)))};
}

void AppScreenViewModel::updateWindowItem(uint32_t windowID, imaging::ImageRef image) {
    const auto& items = appScreenItems();
    const auto known = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item->windowID == windowID; });
    if (known != items.end()) {
        (*known)->setBackgroundFrame(std::move(image));
        return;
    }
    auto item = std::make_shared<AppScreenItem>();
    item->screenID = GenerateUUID::generateUUID();
    item->windowID = windowID;
    item->setBackgroundFrame(std::move(image));
    item->appName = gatherer_->appName(windowID).value_or(std::string());
    appendItem(std::move(item));
}

void AppScreenViewModel::listWindowItem(uint32_t windowID) {
    const auto& items = appScreenItems();
    if (std::any_of(items.begin(), items.end(), [&](const auto& item) { return item->windowID == windowID; })) return;
    updateWindowItem(windowID, nullptr);
}

void AppScreenViewModel::updateDesktopItem(imaging::ImageRef image) {
    const auto& items = appScreenItems();
    const auto known =
        std::find_if(items.begin(), items.end(), [](const auto& item) { return item->windowID == kDesktopWindowID; });
    if (known != items.end()) {
        (*known)->setBackgroundFrame(std::move(image));
        gatherer_->stopDisplay();
        return;
    }
    auto item = std::make_shared<AppScreenItem>();
    item->screenID = GenerateUUID::generateUUID();
    item->windowID = kDesktopWindowID;
    item->setBackgroundFrame(std::move(image));
    item->appName = "Desktop";
    appendItem(std::move(item));
}

void AppScreenViewModel::appendItem(AppScreenItemRef item) {
    subscriptions_.push_back(connect(item.get(), &AppScreenItem::captureChanged, this, &AppScreenViewModel::changed));
    subscriptions_.push_back(
        connect(item.get(), &AppScreenItem::backgroundFrameChanged, this, &AppScreenViewModel::changed));
    auto items = appScreenItems();
    items.push_back(std::move(item));
    setAppScreenItems(std::move(items));
}

}  // namespace velorin::ui
