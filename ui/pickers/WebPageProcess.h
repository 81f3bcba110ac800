// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program that shows one web page for the application (velorin-webpage,
// WebPageHost) and the lines the two exchange (WebPageWire.h): it starts the
// program with the memory the page's pictures cross in, tells it what the
// view does and hands on what the page reports. Every picture is read while
// `picture` is emitted; the memory may take the next one after that.
//
// The page's address goes to the program as its first line, never on its
// command line (every user of the computer can read that), and the memory's
// descriptor goes to that program alone.
//
// The program is $VELORIN_WEBPAGE_PROGRAM when set, else velorin-webpage
// beside the running program. When it cannot start (or no memory for its
// pictures can be made), the log says so and `cannotStart` is emitted
// (later, never within start). When it ends by
// itself (killed, crashed: this object never ends it but by going), the log
// says so and `ended` is emitted; nothing starts it again. Going, it lets the
// program go without waiting for it: the end of its input ends it, a kill
// follows if it does not.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QProcess>
#include <QSize>
#include <QString>

#include "ui/pickers/SharedFrameMemory.h"

namespace velorin::ui {

class WebPageProcess : public QObject {
    Q_OBJECT

public:
    explicit WebPageProcess(QObject* parent = nullptr);
    ~WebPageProcess() override;

    static QString program();

    // Starts the page's program on `link`, in a view of `pixels` (at least
    // one) and `ratio` pixels per point.
    void start(const QString& link, QSize pixels, qreal ratio);

    // What the view does, for the page: its size in pixels, an address the
    // controller posted, an update (a picture soon), shown and hidden. Nothing
    // while no program runs.
    void resize(QSize pixels, qreal ratio);
    void post(const QString& address);
    void update();
    void show();
    void hide();

Q_SIGNALS:
    // A picture of the page: `image` shows the shared memory and is valid
    // only during the emission.
    void picture(const QImage& image);
    void linkChanged(const QString& link);
    void titleChanged(const QString& title);
    void finishedLoading();
    // The page's address did not load: it forms no web address, or its load
    // failed or timed out. The page shows what its view shows instead.
    void notLoaded();
    // The program ended by itself.
    void ended();
    // The program could not be started.
    void cannotStart();

private:
    void pageEnded(int code, QProcess::ExitStatus status);
    void readEvents();
    void handle(const QByteArray& word, const QString& text);
    void takePicture(const QString& size);
    void send(const char* word, const QString& text = {});

    SharedFrameMemory frames_;
    QProcess* process_ = nullptr;
    QByteArray output_;
};

}  // namespace velorin::ui
