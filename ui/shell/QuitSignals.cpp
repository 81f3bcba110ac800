// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Turns SIGTERM and SIGINT into a normal quit: the handler writes to a pipe kept in these globals,
// a socket notifier wakes the event loop, and its slot quits the application.
int pipeEnds[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(pipeEnds[1], &byte, 1);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
    // Non-blocking ends let the handler return at once when the pipe is full, and let the drain
    // loop below stop when it is empty.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        log::error("Quit signals: no pipe; SIGTERM and SIGINT keep their default action");
        return;
    }
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [] {
        char bytes[16];
        while (::read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
        log::info("Quit signal received");
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

QuitSignals::~QuitSignals() {
    if (!notifier_) return;
    // The default actions come back before the pipe closes, so the handler is no longer installed
    // when its descriptor goes away.
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

}  // namespace velorin::ui
