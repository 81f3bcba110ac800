// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/WebPageLayer.h"

#include <QCoreApplication>
#include <QHideEvent>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/pickers/WebPageWire.h"
#include "ui/widgets/PictureDraw.h"

namespace velorin::ui {
namespace {

// How long a page process let go may take to end by itself.
constexpr int kPageEndMs = 3000;

// Ends the page's process without waiting for it on this thread: the end of
// its input ends it, a kill follows if it does not, and the process object
// goes when it has ended.
void letGo(QProcess* process) {
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    QTimer::singleShot(kPageEndMs, process, [process] { process->kill(); });
    process->closeWriteChannel();
}

}  // namespace

QString WebPageLayer::pageProgram() {
    if (const char* chosen = std::getenv("VELORIN_WEBPAGE_PROGRAM"); chosen && *chosen) return QString::fromLocal8Bit(chosen);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velorin-webpage");
}

WebPageLayer::WebPageLayer(Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), capture_(std::move(capture)) {
    setObjectName(QStringLiteral("webPageLayer"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QPointer<WebPageLayer> weak(this);
    changeWebUrlObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::changeWebUrl, dispatch::Queue::main(), [weak](const notify::Notification& note) {
            const auto* text = std::any_cast<std::string>(&note.object);
            if (weak && text) weak->send("post", QString::fromStdString(*text));
        });
    start();
}

WebPageLayer::~WebPageLayer() {
    notify::NotificationCenter::defaultCenter().removeObserver(changeWebUrlObserver_);
    if (!process_) return;
    disconnect(process_, nullptr, this, nullptr);
    letGo(process_);
}

void WebPageLayer::start() {
    if (!frames_.valid()) {
        log::error("Web page: no shared memory for its pictures; the page is not shown");
        return;
    }
    // No parent: it may outlive the layer until the page's process has ended.
    process_ = new QProcess;
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &WebPageLayer::readEvents);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            log::error("Web page: its program " + process_->program().toStdString() + " cannot start");
    });
    connect(process_, &QProcess::finished, this, &WebPageLayer::pageEnded);
    const QSize pixels = pixelSize().expandedTo(QSize(1, 1));
    process_->start(pageProgram(), {QString::number(frames_.fd()), QString::number(pixels.width()),
                                    QString::number(pixels.height()), QString::number(devicePixelRatioF()),
                                    QString::fromLatin1(QString::fromStdString(model_->link()).toUtf8().toPercentEncoding())});
}

void WebPageLayer::pageEnded(int code, QProcess::ExitStatus status) {
    log::info(status == QProcess::CrashExit ? std::string("Web page: its process ended abnormally")
                                            : "Web page: its process ended with " + std::to_string(code));
    // What the page showed last is no longer the page.
    shown_.reset();
    output_.clear();
    update();
    if (ended_) ended_();
}

void WebPageLayer::send(const char* word, const QString& text) {
    if (process_ && process_->state() != QProcess::NotRunning) process_->write(webwire::line(word, text));
}

QSize WebPageLayer::pixelSize() const { return (QSizeF(size()) * devicePixelRatioF()).toSize(); }

void WebPageLayer::sendSize() {
    const QSize pixels = pixelSize();
    if (pixels.isEmpty()) return;
    send("size", QStringLiteral("%1 %2 %3").arg(pixels.width()).arg(pixels.height()).arg(devicePixelRatioF()));
}

void WebPageLayer::readEvents() {
    output_.append(process_->readAllStandardOutput());
    webwire::takeLines(output_, [this](const QByteArray& word, const QString& text) { handle(word, text); });
}

void WebPageLayer::handle(const QByteArray& word, const QString& text) {
    if (word == "frame") {
        takePicture(text);
    } else if (word == "link") {
        model_->setLink(text.toStdString());
    } else if (word == "title") {
        model_->setPageTitle(text.toStdString());
    } else if (word == "finished") {
        model_->setDidFinishLoading(true);
    }
}

void WebPageLayer::takePicture(const QString& size) {
    const QStringList parts = size.split(QLatin1Char(' '));
    const int width = parts.value(0).toInt(), height = parts.value(1).toInt(), bytesPerRow = parts.value(2).toInt();
    const uint8_t* pixels =
        width > 0 && height > 0 && bytesPerRow >= 4 * width
            ? frames_.map(static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height), false)
            : nullptr;
    media::PixelBufferRef buffer;
    if (pixels) buffer = converter_.convert(QImage(pixels, width, height, bytesPerRow, QImage::Format_ARGB32_Premultiplied));
    else log::error("Web page: a picture that does not fit its memory; dropped");
    // The memory may take the next picture.
    send("done");
    if (!buffer) return;
    shown_ = buffer;
    ++pictures_;
    update();
    if (capture_) capture_(buffer);
}

void WebPageLayer::paintEvent(QPaintEvent*) {
    if (!shown_) return;
    media::PixelBufferLock lock(shown_, media::PixelBuffer::readOnly);
    // The page's picture as the frame road holds it: straight alpha.
    const QImage picture(shown_->baseAddress(), shown_->width(), shown_->height(),
                         static_cast<qsizetype>(shown_->bytesPerRow()), QImage::Format_ARGB32);
    QPainter p(this);
    drawPicture(p, picture, QRectF(rect()), {PictureFit::fill, PictureAlign::top, false, 0});
}

void WebPageLayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    sendSize();
    send("show");
}

void WebPageLayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) send("hide");
}

void WebPageLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    sendSize();
}

void WebPageLayer::updateView() { send("update"); }

void WebPageLayer::followPublished(const QObject& model) {
    const QMetaObject* meta = model.metaObject();
    const QMetaMethod slot = metaObject()->method(metaObject()->indexOfSlot("updateView()"));
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal()) connect(&model, property.notifySignal(), this, slot);
    }
}

void WebPageLayer::followController(const HomeViewModel& controller) {
    followPublished(controller);
    for (const QObject* model : std::initializer_list<const QObject*>{
             &controller.scenesModel(), &controller.backgroundsModel(), &controller.brandModel(),
             &controller.snapshotRecordModel(), &controller.connectionRequestModel()})
        followPublished(*model);
    connect(&controller, &HomeViewModel::objectChanged, this, &WebPageLayer::updateView);
    connect(&controller.scenesModel(), &ScenesModel::sceneChanged, this, &WebPageLayer::updateView);
}

WebPageLayer* makeWebPageSource(const HomeViewModelRef& homeVM, QWidget* parent) {
    QPointer<BackgroundsModel> backgrounds = &homeVM->backgroundsModel();
    auto* view = new WebPageLayer(
        [backgrounds](const media::PixelBufferRef& buffer) {
            if (backgrounds) backgrounds->updateWebFrame(buffer);
        },
        std::make_shared<WebViewModel>(backgrounds->webUrl()), parent);
    view->onPageEnded([backgrounds, url = backgrounds->webUrl()] {
        if (backgrounds) backgrounds->webPageBackgroundEnded(url);
    });
    view->followController(*homeVM);
    return view;
}

}  // namespace velorin::ui
