// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Tells the person, over the main window, why other programs cannot see the
// virtual camera (the loopback node's set-up failed: module missing, loaded
// under another name, the administrator prompt refused). One box at a time:
// a later notice replaces the text of a box still open. The text is shown as
// plain text.

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "platform/notify/NotificationCenter.h"

class QWidget;

namespace velorin::ui {

class CameraOutputNoticeBox : public QObject {
    Q_OBJECT
public:
    // Boxes open over `window`, which owns this object.
    explicit CameraOutputNoticeBox(QWidget* window);
    ~CameraOutputNoticeBox() override;

    // The box on screen, or null.
    QMessageBox* box() const { return box_; }

    void show(const QString& text);

private:
    QWidget* window_;
    QPointer<QMessageBox> box_;
    notify::Token observer_;
};

}  // namespace velorin::ui
