// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/CameraOutputNoticeBox.h"

#include <QMessageBox>
#include <any>
#include <string>

#include "core/NotificationDefines.h"
#include "platform/avfoundation/CaptureDevice.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin::ui {

// Turns camera output notifications into one reusable message box. The constructor registers an
// observer on the main queue, whose callback unpacks the text and calls show(); the destructor
// removes it by its token. The callback holds the object weakly, so a delivery after its end shows
// nothing.
CameraOutputNoticeBox::CameraOutputNoticeBox(QWidget* window) : QObject(window), window_(window) {
    QPointer<CameraOutputNoticeBox> weak(this);
    observer_ = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::cameraOutputNotice, dispatch::Queue::main(), [weak](const notify::Notification& note) {
            // The pointer form of any_cast gives null instead of throwing when the object is
            // missing or is not a std::string, for example a const char*.
            const auto* text = std::any_cast<std::string>(&note.object);
            if (!text || text->empty()) {
                log::info("camera output notice without a text; nothing shown");
                return;
            }
            if (weak) weak->show(QString::fromStdString(*text));
        });
}

CameraOutputNoticeBox::~CameraOutputNoticeBox() {
    notify::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void CameraOutputNoticeBox::show(const QString& text) {
    if (!box_) {
        // Titled after the camera it is about, not the application: the main
        // window alone carries the application's name.
        box_ = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(avfoundation::kOwnVirtualCameraName), QString(),
                               QMessageBox::Ok, window_);
        box_->setObjectName(QStringLiteral("cameraOutputNotice"));
        box_->setTextFormat(Qt::PlainText);
        box_->setWindowModality(Qt::NonModal);
        // Closing the box deletes it, which also clears the QPointer `box_`; the next notice then
        // builds a new box instead of using a dead one.
        box_->setAttribute(Qt::WA_DeleteOnClose);
    }
    box_->setText(text);
    box_->show();
    // show() changes nothing for a box already on screen, so raise() is what brings one hidden
    // behind other windows back to the front.
    box_->raise();
}

}  // namespace velorin::ui
