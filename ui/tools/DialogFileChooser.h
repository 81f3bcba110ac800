// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The models' open panel on the desktop: a modal file dialog for one existing
// file of the request's MIME types, over the window of `parent`. It opens in
// the folder of the file last chosen through it, at first the home folder.
#include <QPointer>
#include <QWidget>

#include "ui/tools/models/FileChooser.h"

namespace velorin::ui {

class DialogFileChooser : public FileChooser {
public:
    explicit DialogFileChooser(QWidget* parent) : parent_(parent) {}
    std::optional<std::string> chooseFile(const Request& request) override;

private:
    QPointer<QWidget> parent_;
    QString lastFolder_;
};

}  // namespace velorin::ui
