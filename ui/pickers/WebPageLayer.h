// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page source as the home view shows it: the page runs in a process
// of its own (velorin-webpage, WebPageHost), so the web engine's start, the
// page's loading and its drawing never hold the GUI thread; this layer shows
// the page's last picture and hands each to `capture` (on the GUI thread) as
// a BGRA pixel buffer. Until the page has drawn its first picture the layer
// is clear and the preview's dark ground shows through. It takes no pointer
// events: clicks reach the preview under it.
//
// What the view model and the controller do reaches the page's process: the
// model's link is the first page, each address posted as
// "com.quadrell.velorin.changeweburl" is handed on, and every update (each
// change of the followed controller's published state) asks for a snapshot;
// the page process coalesces them to at most 25 a second. Leaving the screen
// hides the page (posted addresses then wait until it shows again). The link,
// title and finished flag of the page shown come back into the model.
//
// The page runs in its program (WebPageProcess). When it cannot start, the
// log says so, the layer stays clear and tells its owner. When it ends while
// the layer lives, the layer drops the page's last picture and tells its
// owner (onPageEnded, then onPageFault). When the page's address does not
// load, the layer shows what the page's view shows instead and tells its
// owner.

#include <QWidget>

#include <functional>
#include <memory>

#include "home/HomeViewModel.h"
#include "platform/media/PixelBuffer.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/pickers/WebPageProcess.h"
#include "ui/pickers/models/WebViewModel.h"
#include "ui/widgets/ImagePixelBuffer.h"

namespace velorin::ui {

class WebPageLayer : public QWidget {
    Q_OBJECT

public:
    using Capture = std::function<void(const media::PixelBufferRef&)>;
    using Ended = std::function<void()>;
    using Fault = std::function<void(BackgroundsModel::WebPageFault)>;

    WebPageLayer(Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent = nullptr);
    ~WebPageLayer() override;

    const std::shared_ptr<WebViewModel>& model() const { return model_; }
    // The page's last picture; none before its first.
    const media::PixelBufferRef& picture() const { return shown_; }
    int picturesReceived() const { return pictures_; }
    // Called on the GUI thread when the page's program ends by itself.
    void onPageEnded(Ended ended) { ended_ = std::move(ended); }
    // Called on the GUI thread when the page's program cannot start (never
    // within the constructor) or ends by itself, or the page's address does
    // not load.
    void onPageFault(Fault fault) { fault_ = std::move(fault); }

    // Every published property of `controller` and of its models, and every
    // change inside an item they list, updates the view.
    void followController(const HomeViewModel& controller);

public Q_SLOTS:
    void updateView();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Its size in the screen's pixels.
    QSize pixelSize() const;
    void sendSize();
    void takePicture(const QImage& image);
    void pageEnded();
    void tell(BackgroundsModel::WebPageFault fault) const;

    std::shared_ptr<WebViewModel> model_;
    Capture capture_;
    Ended ended_;
    Fault fault_;
    WebPageProcess page_;
    notify::Token changeWebUrlObserver_;
    ImagePixelBuffer converter_;
    media::PixelBufferRef shown_;
    int pictures_ = 0;
};

// The home view's web page layer: a WebPageLayer of the backgrounds model's
// web address whose pictures become the background, following the controller;
// when its program ends or cannot start, or its address does not load, the
// backgrounds model is told so of this page.
// Made once per web background (when playWebbrowser turns true).
WebPageLayer* makeWebPageSource(const HomeViewModelRef& homeVM, QWidget* parent = nullptr);

}  // namespace velorin::ui
