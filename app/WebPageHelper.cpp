// SPDX-License-Identifier: GPL-3.0-or-later
// velorin-webpage: shows one web page background for the application, which
// starts it, on the offscreen platform, so that the web engine's start and
// the page's drawing hold this process's GUI thread and never the
// application's. Arguments: the shared memory's descriptor, the view's width
// and height in pixels, its pixels per point and the first address
// (percent-encoded). It ends with its standard input or its parent, and runs
// at a lower priority than the application.
#include <sys/prctl.h>
#include <sys/resource.h>

#include <QApplication>
#include <QByteArray>

#include <csignal>

#include "platform/log/Log.h"
#include "ui/base/AppGraphics.h"
#include "ui/base/MainQueuePump.h"
#include "ui/pickers/WebPageHost.h"

using namespace velorin;

namespace {

constexpr int kNiceness = 10;

}  // namespace

int main(int argc, char** argv) {
    // Never left behind by an application that ended without a word.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::signal(SIGPIPE, SIG_IGN);
    // Behind the application's threads when they want the same cores: the
    // page's start and drawing must not take the GUI thread's turn. Every
    // thread and process of the web engine inherits it.
    ::setpriority(PRIO_PROCESS, 0, kNiceness);
    if (argc != 6) {
        log::error("velorin-webpage: expects the memory, the width, the height, the ratio and the address");
        return 2;
    }
    const int frames = QByteArray(argv[1]).toInt();
    const QSize pixels(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt());
    const double ratio = QByteArray(argv[4]).toDouble();
    const QString link = QString::fromUtf8(QByteArray::fromPercentEncoding(argv[5]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::prepareAppGraphics();
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    ui::MainQueuePump pump;
    ui::WebPageHost host(frames, link, pixels, ratio);
    return QApplication::exec();
}
