// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/AppMenus.h"

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QUrl>

#include <any>

#include "core/NotificationDefines.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/shell/CenteredMenuAction.h"
#include "ui/widgets/LinkNotice.h"

namespace velorin::ui {
namespace {

// Builds the three top-level menus and connects their items to the rest of the program. Items act
// through the router (windows), the notification center (library and uninstall commands),
// openHelpPage() (browser) or the application's own quit(). The order of the menus matters: the
// pruner of the main window spares the first and the last menu of a bar by position, and one in
// between only by its title.
void post(const char* name) { notify::NotificationCenter::defaultCenter().post(name); }

// The menu owns the action and is also the context of the connection, so `act` is released with
// the menu at the latest.
QAction* addItem(QMenu* menu, const QString& text, std::function<void()> act) {
    QAction* action = menu->addAction(text);
    QObject::connect(action, &QAction::triggered, menu, [act = std::move(act)] { act(); });
    return action;
}

QAction* addCenteredItem(QMenu* menu, const QString& text, std::function<void()> act) {
    auto* action = new CenteredMenuAction(text, menu);
    QObject::connect(action, &QAction::triggered, menu, [act = std::move(act)] { act(); });
    // Adding an action made elsewhere does not pass ownership to the menu; the `menu` parent given
    // to the constructor is what frees it.
    menu->addAction(action);
    return action;
}

}  // namespace

void postOpenLibrary() {
    // The payload is exactly a bool inside std::any, so a receiver has to cast to bool; a cast to
    // int would fail.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::openLibrary, std::any(true));
}

bool openHelpPage(const QString& address, QWidget* from, QRect area) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        log::error("Help: the help page address is not an http or https URL; nothing opened");
        return false;
    }
    // The browser starts off the GUI thread.
    LinkNotice::openLink(from, url.toString(QUrl::FullyEncoded).toStdString(), area);
    return true;
}

void fillMenuBar(QMenuBar* bar) {
    QMenu* app = bar->addMenu(QString::fromStdString(bundle::applicationName()));
    addItem(app, Resources::text("velorin_about"),
            [] { Router::shared().open(QStringLiteral("Velorin://aboutview")); });
    addItem(app, Resources::text("velorin_update"),
            [] { Router::shared().open(QStringLiteral("Velorin://updateview")); });
    addCenteredItem(app, Resources::text("uninstall_cam_driver"),
                    [] { post(NotificationDefines::uninstallCamDriver); });
    addCenteredItem(app, Resources::text("uninstall_cam_extension"),
                    [] { post(NotificationDefines::uninstallCamExtension); });
    app->addSeparator();
    QAction* quit = addItem(app, Resources::text("menu_quit"), [] { QCoreApplication::quit(); });
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setMenuRole(QAction::QuitRole);

    // pruneMenuBar() compares titles with this same text key. Under another key this menu would be
    // removed from the bar.
    QMenu* library = bar->addMenu(Resources::text("my_library"));
    addItem(library, Resources::text("my_library"), [] { postOpenLibrary(); });

    QMenu* help = bar->addMenu(Resources::text("menu_help"));
    // The menu's own action is its entry in the bar; its geometry there tells openHelpPage() where
    // to place a notice.
    QAction* helpTitle = help->menuAction();
    // Text and geometry are read at the click, so the area fits the bar's current layout. A bar
    // that is gone gives a null widget and an empty area.
    addItem(help, Resources::text("velorin_help"), [bar = QPointer<QMenuBar>(bar), helpTitle] {
        openHelpPage(Resources::text("help_url"), bar, bar ? bar->actionGeometry(helpTitle) : QRect());
    });
}

}  // namespace velorin::ui
