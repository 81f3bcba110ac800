// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry: the application object with its look, the main queue on
// Qt's loop, the single-instance check, the camera extension and the camera
// hot-plug notices, the window routes and the main window, then the loop.
// Closing the main window only hides it; Quit, SIGTERM and SIGINT end the
// loop, the windows go, a recording still running or being saved is finished
// to the end of its file, an adb server this run started is ended (one found
// running stays), and the program returns 0.
#include <QApplication>
#include <QIcon>
#include <QStringList>

#include "platform/avfoundation/CaptureDeviceNotices.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/sysext/SystemExtensions.h"
#include "sources/usb/AndroidUsbConnect.h"
#include "ui/base/AppGraphics.h"
#include "ui/base/AppLook.h"
#include "ui/base/MainQueuePump.h"
#include "ui/base/Resources.h"
#include "ui/home/HomeView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/OutsideRequests.h"
#include "ui/shell/QuitSignals.h"
#include "ui/shell/RouteTable.h"
#include "ui/shell/SingleInstance.h"
#include "ui/widgets/NSFTextField.h"
#include "ui/widgets/OutsidePressRelay.h"

using namespace velorin;

int main(int argc, char** argv) {
    QApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    ui::prepareAppGraphics();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromStdString(bundle::applicationName()));
    QApplication::setApplicationVersion(QString::fromStdString(bundle::applicationVersion()));
    QApplication::setDesktopFileName(QStringLiteral("velorin"));
    QApplication::setQuitOnLastWindowClosed(false);
    ui::applyAppLook(app);
    // One click closes any open popup and acts where it landed.
    ui::OutsidePressRelay::install(app);
    // No text field of the application draws a focus ring.
    ui::NSFTextField::setFocusRingsDisabled(true);

    ui::MainQueuePump pump;

    // The URL this start was asked to open, if any (Qt has taken its own options).
    const QStringList arguments = QApplication::arguments();
    const QString request = arguments.size() > 1 ? arguments.at(1) : QString();
    if (!ui::SingleInstance::acceptableRequest(request.toUtf8())) {
        log::error("The start's argument is no plain line of text; refused");
        return 1;
    }
    ui::SingleInstance instance;
    if (auto answer = instance.claim(ui::SingleInstance::socketPath(), request))
        return *answer == ui::SingleInstance::HandOver::ok ? 0 : 1;

    sysext::Manager::shared().startActivatedExtensions();
    avfoundation::CaptureDeviceNotices::shared().start();

    QApplication::setWindowIcon(QIcon(ui::Resources::asset("velorin", QSize(256, 256), 1.0)));
    ui::installRouteTable();
    ui::QuitSignals quitSignals;
    auto* home = new ui::HomeView;
    ui::MainWindow window(home);
    instance.setHandler([&window](const QString& line) { return ui::handleOutsideRequest(line, &window); });
    window.show();
    if (!request.isEmpty()) ui::handleOutsideRequest(request, &window);

    QApplication::exec();
    log::info("Velorin: quitting");
    // The file's saving may take a while on a slow disk: nothing is left on
    // the screen meanwhile that no longer answers.
    for (QWidget* shown : QApplication::topLevelWidgets()) shown->hide();
    home->homeVM()->snapshotRecord()->finishBeforeExit();
    if (AndroidUsbConnect* android = AndroidUsbConnect::sharedIfMade()) android->adbServer().endIfStarted();
    return 0;
}
