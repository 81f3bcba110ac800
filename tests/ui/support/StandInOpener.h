// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A stand-in for xdg-open (include as "tests/ui/support/StandInOpener.h"):
// a script in a temporary folder that writes each address it is given to a
// file, installed as the desktop layer's opener while the object lives.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/desktop/Desktop.h"

namespace velorin::testing {

class StandInOpener {
public:
    StandInOpener() : saved_(desktop::programs()) {
        const QString script = folder_.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        desktop::Programs stand = saved_;
        stand.xdgOpen = script.toStdString();
        stand.gdbus = folder_.filePath(QStringLiteral("no-gdbus")).toStdString();
        desktop::setPrograms(stand);
    }
    ~StandInOpener() { desktop::setPrograms(saved_); }
    StandInOpener(const StandInOpener&) = delete;
    StandInOpener& operator=(const StandInOpener&) = delete;

    // The addresses opened so far, in order.
    QStringList opened() const {
        QFile file(folder_.filePath(QStringLiteral("opened")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir folder_;
    desktop::Programs saved_;
};

}  // namespace velorin::testing
