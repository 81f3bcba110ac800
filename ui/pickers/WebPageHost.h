// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page process's side of a web page background: the page in a
// SafariWebView of its own top-level window (offscreen), driven by the lines
// the application writes on standard input, its snapshots written into the
// shared memory and announced on standard output (WebPageWire.h). The web
// engine's start, which holds its thread for half a second and more, holds
// this process's thread, never the application's.
//
// Besides the application's updates, each time the page draws anew (its
// window asks to be repainted) a snapshot follows, so the layer the
// application shows follows the page as the web view itself would; our own
// snapshots repaint nothing and so never ask for another.
//
// No picture goes out before the first page has finished loading (well or
// not) and drawn: until it first paints, the web view shows the blank white
// of an empty page, for a good while after the load on a busy machine. A
// page that stays all white for a second after its load is shown as it is.
// An address that does not load (it forms no web address, or its load fails
// or times out) is told to the application ("failed"), and from then on the
// view's pictures go out as they are: the empty view, or what the engine
// shows of the failed load.
//
// One picture is in the memory at a time: a snapshot taken while the
// application still reads the last one waits, and the newest is taken when
// the application says it is done. The end of standard input ends the process.

#include <QByteArray>
#include <QSize>
#include <QSocketNotifier>
#include <QWidget>

#include <memory>

#include "platform/media/PixelBuffer.h"
#include "ui/pickers/SharedFrameMemory.h"
#include "ui/pickers/models/WebViewModel.h"

namespace velorin::ui {

class SafariWebView;

class WebPageHost : public QObject {
    Q_OBJECT

public:
    // `framesFd`: the shared memory; `pixels` and `ratio`: the application's
    // view in pixels and its pixels per point.
    WebPageHost(int framesFd, const QString& link, QSize pixels, qreal ratio);
    ~WebPageHost() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void readCommands();
    void handle(const QByteArray& word, const QString& text);
    void resizeView(const QString& size);
    void notLoaded();
    void deliver(const media::PixelBufferRef& buffer);
    void send(const char* word, const QString& text = {});

    SharedFrameMemory frames_;
    std::shared_ptr<WebViewModel> model_;
    std::unique_ptr<QWidget> window_;
    SafariWebView* view_ = nullptr;
    QSocketNotifier commands_;
    QByteArray input_;
    bool appReads_ = false;  // a picture is out and not yet read
    bool wanted_ = false;    // a snapshot came meanwhile
    bool loaded_ = false;    // the first page has finished loading
    bool drawn_ = false;     // and drawn something else than the blank white
};

}  // namespace velorin::ui
