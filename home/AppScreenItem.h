// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One window or display of the window picker; window 666666 is the whole
// display ("Desktop").
#include <QObject>
#include <cstdint>
#include <memory>
#include <string>

#include "home/Published.h"
#include "platform/imaging/Image.h"

namespace velorin {

class AppScreenItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool capture READ capture WRITE setCapture NOTIFY captureChanged)
    Q_PROPERTY(velorin::imaging::ImageRef backgroundFrame READ backgroundFrame WRITE setBackgroundFrame NOTIFY
                   backgroundFrameChanged)

public:
    AppScreenItem() = default;

    std::string screenID;
    uint32_t windowID = 0;
    std::string appName;

    // True while the window or display is to be captured.
    VELORIN_PUBLISHED(bool, capture, setCapture) = false;
    VELORIN_PUBLISHED(imaging::ImageRef, backgroundFrame, setBackgroundFrame);

public:
Q_SIGNALS:
    void captureChanged();
    void backgroundFrameChanged();
};

using AppScreenItemRef = std::shared_ptr<AppScreenItem>;

}  // namespace velorin
