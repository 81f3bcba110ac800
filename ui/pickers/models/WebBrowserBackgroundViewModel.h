// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model of the dialog that adds a web page, shown as the background: the address as typed (bound both
// ways to the dialog's field) and add(), which normalises it and posts it as
// a new background when it starts with "http" (BackgroundAddress.h). True:
// posted, the dialog closes; false: refused, the field shows the address as
// normalised.

#include <QObject>
#include <QString>

#include "home/Published.h"

namespace velorin::ui {

class WebBrowserBackgroundViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString webUrl READ webUrl WRITE setWebUrl NOTIFY webUrlChanged)

public:
    using QObject::QObject;

    VELORIN_PUBLISHED(QString, webUrl, setWebUrl);

public:
    bool add();

Q_SIGNALS:
    void webUrlChanged();
};

}  // namespace velorin::ui
