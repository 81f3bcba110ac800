// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/WebPageProcess.h"

#include <fcntl.h>

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cstdlib>
#include <string>

#include "platform/log/Log.h"
#include "ui/pickers/WebPageWire.h"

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

WebPageProcess::WebPageProcess(QObject* parent) : QObject(parent) {}

WebPageProcess::~WebPageProcess() {
    if (!process_) return;
    disconnect(process_, nullptr, this, nullptr);
    letGo(process_);
}

QString WebPageProcess::program() {
    if (const char* chosen = std::getenv("VELORIN_WEBPAGE_PROGRAM"); chosen && *chosen) return QString::fromLocal8Bit(chosen);
    return QCoreApplication::applicationDirPath() + QStringLiteral("/velorin-webpage");
}

void WebPageProcess::start(const QString& link, QSize pixels, qreal ratio) {
    if (!frames_.valid()) {
        log::error("Web page: no shared memory for its pictures; the page is not shown");
        QMetaObject::invokeMethod(this, &WebPageProcess::cannotStart, Qt::QueuedConnection);
        return;
    }
    // No parent: it may outlive this object until the page's process has ended.
    process_ = new QProcess;
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(process_, &QProcess::readyReadStandardOutput, this, &WebPageProcess::readEvents);
    connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        log::error("Web page: its program " + process_->program().toStdString() + " cannot start");
        // Told from the loop: whoever started it hears it after start.
        QMetaObject::invokeMethod(this, &WebPageProcess::cannotStart, Qt::QueuedConnection);
    });
    connect(process_, &QProcess::finished, this, &WebPageProcess::pageEnded);
    // Close-on-exec everywhere else: in the page's program alone it stays open.
    const int frames = frames_.fd();
    process_->setChildProcessModifier([frames] { ::fcntl(frames, F_SETFD, 0); });
    process_->start(program(), {QString::number(frames), QString::number(pixels.width()),
                                QString::number(pixels.height()), QString::number(ratio)});
    // Written once the program runs.
    send("open", link);
}

void WebPageProcess::pageEnded(int code, QProcess::ExitStatus status) {
    log::info(status == QProcess::CrashExit ? std::string("Web page: its process ended abnormally")
                                            : "Web page: its process ended with " + std::to_string(code));
    output_.clear();
    Q_EMIT ended();
}

void WebPageProcess::send(const char* word, const QString& text) {
    if (process_ && process_->state() != QProcess::NotRunning) process_->write(webwire::line(word, text));
}

void WebPageProcess::resize(QSize pixels, qreal ratio) {
    if (pixels.isEmpty()) return;
    send("size", QStringLiteral("%1 %2 %3").arg(pixels.width()).arg(pixels.height()).arg(ratio));
}

void WebPageProcess::post(const QString& address) { send("post", address); }

void WebPageProcess::update() { send("update"); }

void WebPageProcess::show() { send("show"); }

void WebPageProcess::hide() { send("hide"); }

void WebPageProcess::readEvents() {
    output_.append(process_->readAllStandardOutput());
    webwire::takeLines(output_, [this](const QByteArray& word, const QString& text) { handle(word, text); });
}

void WebPageProcess::handle(const QByteArray& word, const QString& text) {
    if (word == "frame") {
        takePicture(text);
    } else if (word == "link") {
        Q_EMIT linkChanged(text);
    } else if (word == "title") {
        Q_EMIT titleChanged(text);
    } else if (word == "finished") {
        Q_EMIT finishedLoading();
    } else if (word == "failed") {
        Q_EMIT notLoaded();
    }
}

void WebPageProcess::takePicture(const QString& size) {
    const QStringList parts = size.split(QLatin1Char(' '));
    const int width = parts.value(0).toInt(), height = parts.value(1).toInt(), bytesPerRow = parts.value(2).toInt();
    const uint8_t* pixels =
        width > 0 && height > 0 && bytesPerRow >= 4 * width
            ? frames_.map(static_cast<std::size_t>(bytesPerRow) * static_cast<std::size_t>(height), false)
            : nullptr;
    if (pixels) Q_EMIT picture(QImage(pixels, width, height, bytesPerRow, QImage::Format_ARGB32_Premultiplied));
    else log::error("Web page: a picture that does not fit its memory; dropped");
    // The memory may take the next picture.
    send("done");
}

}  // namespace velorin::ui
