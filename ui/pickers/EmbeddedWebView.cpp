// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/EmbeddedWebView.h"

#include <QHideEvent>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineView>

#include <string>
#include <utility>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/pickers/EmbeddedWebViewCoordinator.h"

namespace velorin::ui {

// Ties a web page to the model's link, to posted addresses and to the capture action. Every
// address passes through load(), which checks it, starts the page and arms the time-out. A posted
// address first goes through loadUrlFromNotification(), which drops it, parks it in pending_ or
// loads it, depending on madeWith_ and following_. Snapshots take a separate path: updateView()
// schedules one and snapshotFrame() draws, converts and hands it over.
EmbeddedWebView::EmbeddedWebView(std::shared_ptr<WebViewModel> viewModel, Capture capture, QWebEngineView* webView,
                                 QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), capture_(std::move(capture)), webView_(webView) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    webView_->setParent(this);
    webView_->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(webView_);
    // The coordinator is the page's navigation delegate; no UI delegate is set.
    coordinator_ = new Coordinator(viewModel_, webView_);
    // setPage() takes no ownership; the coordinator goes with the web view, its parent.
    webView_->setPage(coordinator_);

    loadTimeout_.setSingleShot(true);
    loadTimeout_.setInterval(kLoadTimeoutMs);
    connect(&loadTimeout_, &QTimer::timeout, this, [this] {
        log::info("Web page: the load timed out");
        coordinator_->triggerAction(QWebEnginePage::Stop);
        Q_EMIT loadFailed();
    });
    connect(coordinator_, &QWebEnginePage::loadFinished, &loadTimeout_, &QTimer::stop);
    connect(coordinator_, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        // Only a failure is announced here; a load that starts, stops or succeeds passes silently.
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
        log::info("Web page: the load failed: " + info.errorString().toStdString());
        Q_EMIT loadFailed();
    });

    load(QUrl(QString::fromStdString(viewModel_->link()), QUrl::StrictMode));
    // Stays empty when load() refused the link, and then the first posted address is not taken for
    // a repeat.
    madeWith_ = lastRequested_;

    QPointer<EmbeddedWebView> weak(this);
    changeWebUrlObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::changeWebUrl, dispatch::Queue::main(), [weak](const notify::Notification& note) {
            if (weak) weak->loadUrlFromNotification(note);
        });
}

EmbeddedWebView::~EmbeddedWebView() {
    notify::NotificationCenter::defaultCenter().removeObserver(changeWebUrlObserver_);
}

void EmbeddedWebView::load(const QUrl& url) {
    if (!url.isValid() || !Coordinator::allowedNavigation(url)) {
        // An empty address is announced as failed like the others, but leaves no log line.
        if (!url.isEmpty()) log::info("Web page: not a web address; nothing loaded");
        Q_EMIT loadFailed();
        return;
    }
    lastRequested_ = url;
    ++loadsStarted_;
    QWebEngineHttpRequest request(url);
    coordinator_->load(request);
    // Starting a running timer begins it anew, so a load that replaces another gets its full time.
    loadTimeout_.start();
}

void EmbeddedWebView::loadUrlFromNotification(const notify::Notification& note) {
    // The pointer form gives null instead of throwing when the note carries anything but a
    // std::string.
    const auto* text = std::any_cast<std::string>(&note.object);
    if (!text) return;
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    // The address this view was made with, posted when it was chosen: it
    // loads already.
    const bool first = !madeWith_.isEmpty() && url == madeWith_;
    // Cleared by the first post whether it matched or not, so the same address posted later loads
    // again.
    madeWith_ = QUrl();
    if (first) return;
    // A view taken off the screen (as a layer the home view drops is, until
    // it goes) loads nothing; the last address posted meanwhile loads when it
    // shows again.
    if (!following_) {
        pending_ = url;
        return;
    }
    load(url);
}

void EmbeddedWebView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as restoring a minimised window;
    // following_ did not change for those.
    if (event->spontaneous()) return;
    following_ = true;
    if (pending_.isEmpty()) return;
    // Emptied before loading, so the next show does not load it again.
    const QUrl url = std::exchange(pending_, QUrl());
    load(url);
}

void EmbeddedWebView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous()) following_ = false;
}

void EmbeddedWebView::updateView() {
    if (snapshotPending_) return;
    snapshotPending_ = true;
    // With the last snapshot 15 ms ago the wait is 40 - 15 = 25 ms; with none yet, or one older
    // than 40 ms, it is 0.
    const qint64 since = sinceSnapshot_.isValid() ? sinceSnapshot_.elapsed() : kSnapshotIntervalMs;
    const int wait = static_cast<int>(std::max<qint64>(0, kSnapshotIntervalMs - since));
    QTimer::singleShot(wait, this, [this] {
        // Cleared before drawing, so an update asked for during the snapshot schedules another.
        snapshotPending_ = false;
        snapshotFrame();
    });
}

void EmbeddedWebView::snapshotFrame() {
    sinceSnapshot_.start();
    if (!capture_ || webView_->width() <= 0 || webView_->height() <= 0) return;
    // What grab() does, into an image kept from snapshot to snapshot rather
    // than a new pixmap each time.
    const qreal ratio = webView_->devicePixelRatioF();
    // The image is in device pixels: a view of 800 by 600 at ratio 1.5 needs 1200 by 900.
    const QSize pixels = (QSizeF(webView_->size()) * ratio).toSize();
    if (snapshot_.size() != pixels) {
        snapshot_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (snapshot_.isNull()) return;
        snapshot_.setDevicePixelRatio(ratio);
    }
    // The image is reused, so without this the previous snapshot would show through wherever the
    // page draws nothing opaque.
    snapshot_.fill(Qt::transparent);
    webView_->render(&snapshot_, QPoint(), QRegion(webView_->rect()),
                     QWidget::DrawWindowBackground | QWidget::DrawChildren | QWidget::IgnoreMask);
    auto buffer = converter_.convert(snapshot_);
    if (buffer) capture_(buffer);
}

}  // namespace velorin::ui
