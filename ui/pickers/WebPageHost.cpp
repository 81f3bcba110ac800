// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/WebPageHost.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "core/NotificationDefines.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/pickers/EmbeddedWebViewCoordinator.h"
#include "ui/pickers/SafariWebView.h"
#include "ui/pickers/WebPageWire.h"

namespace velorin::ui {
namespace {

// How long after its load a page that shows nothing but white is taken to be
// white itself.
constexpr int kBlankGraceMs = 1000;

// Whether every pixel of a BGRA picture is opaque white.
bool blankWhite(const media::PixelBufferRef& buffer) {
    media::PixelBufferLock lock(buffer, media::PixelBuffer::readOnly);
    const std::size_t rowBytes = 4 * static_cast<std::size_t>(buffer->width());
    for (int y = 0; y < buffer->height(); ++y) {
        const uint8_t* row = buffer->baseAddress() + static_cast<std::size_t>(y) * buffer->bytesPerRow();
        if (std::any_of(row, row + rowBytes, [](uint8_t byte) { return byte != 0xFF; })) return false;
    }
    return true;
}

}  // namespace

WebPageHost::WebPageHost(int framesFd, const QString& link, QSize pixels, qreal ratio)
    : frames_(framesFd),
      model_(std::make_shared<WebViewModel>(link.toStdString())),
      window_(std::make_unique<QWidget>()),
      commands_(STDIN_FILENO, QSocketNotifier::Read) {
    auto* layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new SafariWebView([this](const media::PixelBufferRef& buffer) { deliver(buffer); }, model_);
    layout->addWidget(view_);
    view_->bridge()->webView()->setZoomFactor(ratio > 0 ? ratio : 1.0);
    window_->resize(pixels.expandedTo(QSize(1, 1)));
    window_->installEventFilter(this);
    window_->show();

    connect(model_.get(), &WebViewModel::linkChanged, this,
            [this] { send("link", QString::fromStdString(model_->link())); });
    connect(model_.get(), &WebViewModel::pageTitleChanged, this,
            [this] { send("title", QString::fromStdString(model_->pageTitle())); });
    connect(model_.get(), &WebViewModel::didFinishLoadingChanged, this, [this] {
        if (model_->didFinishLoading()) send("finished");
    });
    connect(view_->bridge()->coordinator(), &QWebEnginePage::loadFinished, this, [this] {
        if (std::exchange(loaded_, true)) return;
        view_->updateView();
        // A page that is blank white itself shows as such after a while.
        QTimer::singleShot(kBlankGraceMs, this, [this] {
            if (std::exchange(drawn_, true)) return;
            view_->updateView();
        });
    });
    connect(&commands_, &QSocketNotifier::activated, this, &WebPageHost::readCommands);
    connect(view_->bridge(), &EmbeddedWebView::loadFailed, this, &WebPageHost::notLoaded);
    // The first address formed none: nothing loads, and nothing would say so.
    if (view_->bridge()->loadsStarted() == 0) notLoaded();
}

WebPageHost::~WebPageHost() = default;

bool WebPageHost::eventFilter(QObject* watched, QEvent* event) {
    // The page drew a new frame: its web view asked the window to repaint.
    if (watched == window_.get() && event->type() == QEvent::UpdateRequest) view_->updateView();
    return QObject::eventFilter(watched, event);
}

void WebPageHost::readCommands() {
    char chunk[4096];
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
        // The application has gone or let the page go.
        commands_.setEnabled(false);
        QCoreApplication::quit();
        return;
    }
    input_.append(chunk, got);
    webwire::takeLines(input_, [this](const QByteArray& word, const QString& text) { handle(word, text); });
}

void WebPageHost::handle(const QByteArray& word, const QString& text) {
    if (word == "update") {
        view_->updateView();
    } else if (word == "done") {
        appReads_ = false;
        if (std::exchange(wanted_, false)) view_->bridge()->snapshotFrame();
    } else if (word == "post") {
        // As the controller posts it in the application: the view follows it.
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeWebUrl, text.toStdString());
    } else if (word == "size") {
        resizeView(text);
    } else if (word == "show") {
        window_->show();
    } else if (word == "hide") {
        window_->hide();
    } else {
        log::info("Web page: an unknown request from the application; ignored");
    }
}

void WebPageHost::notLoaded() {
    send("failed");
    // What the view shows now is the page's picture, blank or not.
    loaded_ = drawn_ = true;
    view_->updateView();
}

void WebPageHost::resizeView(const QString& size) {
    const QStringList parts = size.split(QLatin1Char(' '));
    if (parts.size() != 3) return;
    const int width = parts[0].toInt(), height = parts[1].toInt();
    const double ratio = parts[2].toDouble();
    if (width <= 0 || height <= 0 || ratio <= 0) return;
    window_->resize(width, height);
    view_->bridge()->webView()->setZoomFactor(ratio);
}

void WebPageHost::deliver(const media::PixelBufferRef& buffer) {
    if (!loaded_) return;
    if (!drawn_) {
        // Loaded is not drawn yet: until its first paint, the engine's blank
        // white stays in the view.
        if (blankWhite(buffer)) return;
        drawn_ = true;
    }
    if (appReads_) {
        wanted_ = true;
        return;
    }
    media::PixelBufferLock lock(buffer, media::PixelBuffer::readOnly);
    const std::size_t bytes = buffer->bytesPerRow() * buffer->height();
    uint8_t* memory = frames_.map(bytes, true);
    if (!memory) {
        log::error("Web page: no shared memory for a picture of " + std::to_string(bytes) + " bytes");
        return;
    }
    std::memcpy(memory, buffer->baseAddress(), bytes);
    appReads_ = true;
    send("frame", QStringLiteral("%1 %2 %3").arg(buffer->width()).arg(buffer->height()).arg(buffer->bytesPerRow()));
}

void WebPageHost::send(const char* word, const QString& text) {
    const QByteArray line = webwire::line(word, text);
    for (qsizetype written = 0; written < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + written, static_cast<size_t>(line.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        written += n;
    }
}

}  // namespace velorin::ui
