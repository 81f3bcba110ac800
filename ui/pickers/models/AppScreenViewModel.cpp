// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/AppScreenViewModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "core/GenerateUUID.h"
#include "platform/dispatch/BackgroundPriority.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"
#include "sources/screen/JqvVideoCapturer.h"
#include "sources/screen/JqvWindowCapture.h"

namespace velorin::ui {

// The delegate of both capturers and the owner of the work off the main
// thread. It knows the model only on the main thread, through a pointer the
// model clears when it goes.
class AppScreenViewModel::Gatherer : public JqvWindowCaptureDelegate,
                                     public JqvVideoCapturerDelegate,
                                     public std::enable_shared_from_this<Gatherer> {
public:
    Gatherer(AppScreenViewModel* model, std::string displayName)
        : model_(model),
          displayName_(std::move(displayName)),
          wincapture_(std::make_shared<JqvWindowCapture>(displayName_)),
          passes_(dispatch::Queue::createSerial("com.velorin.picker.thumbnails")) {
        // Grabbing and shrinking a dozen windows takes every core it gets:
        // the GUI thread goes first.
        passes_->async([] { dispatch::lowerToBackgroundPriority(); });
    }

    void attach() { wincapture_->setDelegate(weak_from_this()); }

    // A pass over the display and every window, on the gatherer's own queue.
    void startPass() {
        passes_->async([self = shared_from_this()] { self->gather(); });
    }

    void gather() {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            if (!capturer_) capturer_ = JqvVideoCapturer::create(weak_from_this(), displayName_);
            capturer_->start();
        }
        const auto ids = wincapture_->getWindowIDs();
        if (!ids) return;
        for (const uint32_t id : *ids) {
            if (closed_.load()) return;
            wincapture_->captureWindowImageFrame(id);
        }
    }

    void stopDisplay() {
        std::lock_guard lock(mutex_);
        if (capturer_) capturer_->stop();
    }

    // The model goes (main thread): nothing reaches it any more.
    void close() {
        model_ = nullptr;
        wincapture_->setDelegate({});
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

    // Window pictures, on the worker of the pass.
    void outputImage(const media::PixelBufferRef& image, uint32_t windowID) override {
        auto thumbnail = shrink(image);
        if (!thumbnail) return;
        toModel([windowID, thumbnail](AppScreenViewModel& model) { model.updateWindowItem(windowID, thumbnail); });
    }

    // Display frames, on the capturer's sample-buffer queue; each is shrunk
    // on the gatherer's queue, at its priority.
    void videoCapturerDidReceiveSampleBuffer(JqvVideoCapturer&, const media::SampleBufferRef& sample) override {
        if (!sample || !sample->imageBuffer()) return;
        passes_->async([self = shared_from_this(), picture = sample->imageBuffer()] {
            auto thumbnail = self->shrink(picture);
            if (!thumbnail) return;
            self->toModel([thumbnail](AppScreenViewModel& model) { model.updateDesktopItem(thumbnail); });
        });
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

    // The picture at the cell's size, as an image of its own.
    imaging::ImageRef shrink(const media::PixelBufferRef& picture) const {
        if (!picture || picture->format() != media::PixelFormat::BGRA) return nullptr;
        const double scale = scale_.load();
        const QSize cell(static_cast<int>(std::lround(kCellSize.width() * scale)),
                         static_cast<int>(std::lround(kCellSize.height() * scale)));
        const QSize size = thumbnailSize({picture->width(), picture->height()}, cell);
        // Captures are opaque: straight and premultiplied read alike.
        auto image = imaging::Image::create(size.width(), size.height(), imaging::ImageLayout::bgra,
                                            imaging::AlphaMode::premultiplied);
        if (!image) return nullptr;
        media::PixelBufferLock lock(picture, media::PixelBuffer::readOnly);
        if (imaging::scale(imaging::Buffer::of(*picture), image->pixels()) != imaging::Error::none) return nullptr;
        return image;
    }

    AppScreenViewModel* model_;  // main thread only
    const std::string displayName_;
    const std::shared_ptr<JqvWindowCapture> wincapture_;
    std::atomic<double> scale_{1.0};
    std::mutex mutex_;  // capturer_, and closed_ against a start
    std::shared_ptr<JqvVideoCapturer> capturer_;
    std::atomic<bool> closed_{false};
    const dispatch::QueueRef passes_;
};

AppScreenViewModel::AppScreenViewModel(std::string displayName)
    : gatherer_(std::make_shared<Gatherer>(this, std::move(displayName))) {
    gatherer_->attach();
}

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
