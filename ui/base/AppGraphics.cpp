// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/AppGraphics.h"

#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace velorin::ui {

// Sets two process-wide Qt options, shared OpenGL contexts and software-drawn Qt Quick, and must
// run before the application object exists.
void prepareAppGraphics() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace velorin::ui
