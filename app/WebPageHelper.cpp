// SPDX-License-Identifier: GPL-3.0-or-later
// velorin-webpage: shows one web page background for the application, which
// starts it, on the offscreen platform, so that the web engine's start and
// the page's drawing hold this process's GUI thread and never the
// application's. Arguments: the shared memory's descriptor, the view's width
// and height in pixels and its pixels per point; the page's address is the
// first line on its standard input ("open <address>"), never an argument,
// which every user of the computer could read. It ends with its standard
// input or its parent, and runs at a lower priority than the application.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QByteArray>

#include <csignal>

#include "platform/log/Log.h"
#include "ui/base/AppGraphics.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/WebPageHost.h"
#include "ui/pickers/WebPageWire.h"

using namespace velorin;

namespace {

constexpr int kNiceness = 10;
// The longest first line taken: an address of 2 MB, percent-encoded.
constexpr qsizetype kMaxOpenLine = qsizetype(6) << 20;

}  // namespace

int main(int argc, char** argv) {
    // Never left behind by an application that ended without a word.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    // Behind the application's threads when they want the same cores: the
    // page's start and drawing must not take the GUI thread's turn. Every
    // thread and process of the web engine inherits it.
    ::setpriority(PRIO_PROCESS, 0, kNiceness);
    if (argc != 5) {
        log::error("velorin-webpage: expects the memory, the width, the height and the ratio");
        return 2;
    }
    const int frames = QByteArray(argv[1]).toInt();
    const QSize pixels(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    const double ratio = QByteArray(argv[4]).toDouble();
    QByteArray first, word;
    QString link;
    if (!ui::webwire::readLine(STDIN_FILENO, &first, kMaxOpenLine)) {
        log::error("velorin-webpage: no page to open on the input");
        return 2;
    }
    ui::webwire::parse(first, &word, &link);
    if (word != "open") {
        log::error("velorin-webpage: the input does not begin with the page to open");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::prepareAppGraphics();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ui::MainQueuePump pump;
    ui::WebPageHost host(frames, link, pixels, ratio);
    return QApplication::exec();
}
