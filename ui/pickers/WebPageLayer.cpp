// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/WebPageLayer.h"

#include <QHideEvent>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>

#include <initializer_list>
#include <string>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "ui/base/PublishedFollower.h"
#include "ui/widgets/PictureDraw.h"

namespace velorin::ui {

// Stands between the application and the process that draws the web page. Commands go out through
// page_: a size, shown or hidden, a posted address, a request for a picture. What the page reports
// comes back as signals: pictures pass through takePicture, which keeps the converted buffer for
// paintEvent and hands it to the capture callback, while link, title and loading state go into the
// model. The signals are connected before the page starts, and updateView only asks, since a
// picture arrives later, if at all.
WebPageLayer::WebPageLayer(Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), capture_(std::move(capture)) {
    setObjectName(QStringLiteral("webPageLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&page_, &WebPageProcess::picture, this, &WebPageLayer::takePicture);
    connect(&page_, &WebPageProcess::linkChanged, this, [this](const QString& link) { model_->setLink(link.toStdString()); });
    connect(&page_, &WebPageProcess::titleChanged, this,
            [this](const QString& title) { model_->setPageTitle(title.toStdString()); });
    connect(&page_, &WebPageProcess::finishedLoading, this, [this] { model_->setDidFinishLoading(true); });
    connect(&page_, &WebPageProcess::ended, this, &WebPageLayer::pageEnded);
    connect(&page_, &WebPageProcess::cannotStart, this, [this] { tell(BackgroundsModel::WebPageFault::cannotStart); });
    connect(&page_, &WebPageProcess::notLoaded, this, [this] { tell(BackgroundsModel::WebPageFault::notLoaded); });
    // The observer's closure can hold only a weak pointer, so that a call arriving after the layer
    // has gone does nothing. A notification whose object is not a std::string gives a null cast
    // and is ignored.
    QPointer<WebPageLayer> weak(this);
    changeWebUrlObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::changeWebUrl, dispatch::Queue::main(), [weak](const notify::Notification& note) {
            const auto* text = std::any_cast<std::string>(&note.object);
            if (weak && text) weak->page_.post(QString::fromStdString(*text));
        });
    // Starting does not check the size as page_.resize does, so each side is raised to at least 1
    // here.
    page_.start(QString::fromStdString(model_->link()), pixelSize().expandedTo(QSize(1, 1)), devicePixelRatioF());
}

// The observer is registered outside the layer and would otherwise stay behind it. Destroying
// page_ afterwards cuts its process's signals first, so going never calls the ended or fault
// callbacks.
WebPageLayer::~WebPageLayer() { notify::NotificationCenter::defaultCenter().removeObserver(changeWebUrlObserver_); }

void WebPageLayer::pageEnded() {
    // What the page showed last is no longer the page.
    shown_.reset();
    update();
    // The picture is dropped before either callback runs, so an owner asking picture() from them
    // gets none.
    if (ended_) ended_();
    tell(BackgroundsModel::WebPageFault::stopped);
}

void WebPageLayer::tell(BackgroundsModel::WebPageFault fault) const {
    if (fault_) fault_(fault);
}

// Rounds to the nearest pixel: 333 x 201 at a ratio of 1.25 is 416.25 x 251.25 and gives 416 x
// 251.
QSize WebPageLayer::pixelSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

// page_ drops an empty size, so the page then keeps the last one it was given.
void WebPageLayer::sendSize() { page_.resize(pixelSize(), devicePixelRatioF()); }

void WebPageLayer::takePicture(const QImage& image) {
    // The image lies in memory shared with the page, which may be overwritten once this slot
    // returns, so it is converted here and only the buffer is kept. If the conversion fails, the
    // previous picture stays and nothing is counted or captured.
    const media::PixelBufferRef buffer = converter_.convert(image);
    if (!buffer) return;
    shown_ = buffer;
    ++pictures_;
    update();
    if (capture_) capture_(buffer);
}

void WebPageLayer::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    // The QImage below wraps the buffer's memory without copying it, so the lock has to last until
    // the drawing is done.
    media::PixelBufferLock lock(shown_, media::PixelBuffer::readOnly);
    // The page's picture as the frame road holds it: straight alpha.
    const QImage picture(shown_->baseAddress(), shown_->width(), shown_->height(),
                         static_cast<qsizetype>(shown_->bytesPerRow()), QImage::Format_ARGB32);
    QPainter p(this);
    drawPicture(p, picture, QRectF(rect()), {PictureFit::fill, PictureAlign::top, false, 0});
}

void WebPageLayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored; the
    // page was not hidden for those. The size goes first so that the page has it before it shows.
    if (event->spontaneous()) return;
    sendSize();
    page_.show();
}

void WebPageLayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) page_.hide();
}

void WebPageLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sendSize();
}

void WebPageLayer::updateView() { page_.update(); }

void WebPageLayer::followController(const HomeViewModel& controller) {
    // The follower is a child of the layer and goes with it. One change may reach updateView by
    // more than one path, which costs only another request.
    auto* follower = new PublishedFollower([this] { updateView(); }, this);
    for (const QObject* model : std::initializer_list<const QObject*>{
             &controller, &controller.scenesModel(), &controller.backgroundsModel(), &controller.brandModel(),
             &controller.snapshotRecordModel(), &controller.connectionRequestModel()})
        follower->follow(*model);
    connect(&controller, &HomeViewModel::objectChanged, this, &WebPageLayer::updateView);
    connect(&controller.scenesModel(), &ScenesModel::sceneChanged, this, &WebPageLayer::updateView);
}

WebPageLayer* makeWebPageSource(const HomeViewModelRef& homeVM, QWidget* parent) {
    QPointer<BackgroundsModel> backgrounds = &homeVM->backgroundsModel();
    // The address is copied once, so pictures and faults are reported under the address this layer
    // was made for, even if the model's address changes later.
    const std::string url = backgrounds->webUrl();
    auto* view = new WebPageLayer(
        [backgrounds, url](const media::PixelBufferRef& buffer) {
            if (backgrounds) backgrounds->updateWebFrame(url, buffer);
        },
        std::make_shared<WebViewModel>(url), parent);
    view->onPageFault([backgrounds, url](BackgroundsModel::WebPageFault fault) {
        if (backgrounds) backgrounds->webPageFailed(url, fault);
    });
    view->followController(*homeVM);
    return view;
}

}  // namespace velorin::ui
