// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One photo of an online search reply: its preview and full-size addresses,
// its photographer, and the state of its download (whether one runs, and its
// progress in percent, 0 when none runs).

#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"
#include "ui/pickers/models/BackgroundItemUser.h"

namespace velorin::ui {

class OnlineBackgroundItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    OnlineBackgroundItem();

    std::string bgId;
    std::optional<std::string> thumbnailUrl;  // the small preview
    std::optional<std::string> url;           // the full picture, what is downloaded
    BackgroundItemUserRef user = std::make_shared<BackgroundItemUser>();
    bool downloading = false;

    // Percent of the running download, 0 to 100.
    VELORIN_PUBLISHED(double, progress, setProgress) = 0;
    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void progressChanged();
    void selectedChanged();
};

using OnlineBackgroundItemRef = std::shared_ptr<OnlineBackgroundItem>;

}  // namespace velorin::ui
