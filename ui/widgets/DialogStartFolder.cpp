// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/DialogStartFolder.h"

#include <QDir>
#include <QFileInfo>

namespace velorin::ui {

// Climbs from the wanted path, parent by parent, to a folder that exists, so a file's path gives
// the folder holding it.
QString dialogStartFolder(const QString& wanted) {
    if (!wanted.isEmpty() && QDir::isAbsolutePath(wanted)) {
        for (QDir folder(QDir::cleanPath(wanted)); !folder.isRoot(); folder.setPath(QFileInfo(folder.path()).path()))
            if (QFileInfo(folder.path()).isDir()) return folder.path();
    }
    return QDir::homePath();
}

}  // namespace velorin::ui
