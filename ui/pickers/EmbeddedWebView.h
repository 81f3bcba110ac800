// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page source's bridge: it shows one web view, loads the model's
// link into it (and later each address the home controller posts as
// "com.quadrell.velorin.changeweburl"), and at each update of the view hands
// a snapshot of what it shows to the capture action as a BGRA pixel buffer.
//
// Updates are coalesced: one snapshot waits at a time and snapshots follow
// each other at most 25 times a second; there is no timer of its own, so a
// page that changes while nothing asks for an update is not captured again.
//
// While the view is hidden (not minimised) posted addresses wait: the last
// one loads when it shows again.
//
// Loads time out after 60 seconds. An address that does not load (it forms
// no web address, or its load fails or times out) is announced as
// loadFailed. The page is untrusted: see Coordinator and
// untrustedWebProfile().

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "platform/media/PixelBuffer.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/pickers/models/WebViewModel.h"
#include "ui/widgets/ImagePixelBuffer.h"

class QWebEngineView;

namespace velorin::ui {

class EmbeddedWebView : public QWidget {
    Q_OBJECT
public:
    using Capture = std::function<void(const media::PixelBufferRef&)>;
    class Coordinator;

    static constexpr int kLoadTimeoutMs = 60'000;
    static constexpr int kSnapshotIntervalMs = 40;

    // Takes `webView` as its child.
    EmbeddedWebView(std::shared_ptr<WebViewModel> viewModel, Capture capture, QWebEngineView* webView,
                    QWidget* parent = nullptr);
    ~EmbeddedWebView() override;

    QWebEngineView* webView() const { return webView_; }
    Coordinator* coordinator() const { return coordinator_; }
    const std::shared_ptr<WebViewModel>& viewModel() const { return viewModel_; }

    // An update of the view: a snapshot soon (coalesced).
    void updateView();
    // A snapshot now: the web view's visible rectangle to `capture`.
    void snapshotFrame();
    // Loads `url` with the 60-second time-out; an address that is no http or
    // https URL loads nothing.
    void load(const QUrl& url);
    // How many loads were asked of the web view.
    int loadsStarted() const { return loadsStarted_; }

Q_SIGNALS:
    // An address did not load (the view's own link included, but that one is
    // told before anyone can listen: none loads when loadsStarted() is 0).
    void loadFailed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadUrlFromNotification(const notify::Notification& note);

    std::shared_ptr<WebViewModel> viewModel_;
    Capture capture_;
    QWebEngineView* webView_ = nullptr;
    Coordinator* coordinator_ = nullptr;
    notify::Token changeWebUrlObserver_;
    ImagePixelBuffer converter_;
    QImage snapshot_;  // the last snapshot, drawn over by the next
    QTimer loadTimeout_;
    QUrl lastRequested_;
    QUrl madeWith_;  // the model's link, until the first post
    bool following_ = true;  // false while taken off the screen
    QUrl pending_;           // posted while not following
    int loadsStarted_ = 0;
    bool snapshotPending_ = false;
    QElapsedTimer sinceSnapshot_;
};

}  // namespace velorin::ui
