// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The photographer of one photo of the online search: name, profile page and
// small portrait, each as the service gave it (any may be missing).

#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin::ui {

class BackgroundItemUser : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY hoverChanged)

public:
    std::optional<std::string> userName;
    std::optional<std::string> html;     // address of the profile page
    std::optional<std::string> headUrl;  // address of the small portrait

    VELORIN_PUBLISHED(bool, hover, setHover) = false;

public:
Q_SIGNALS:
    void hoverChanged();
};

using BackgroundItemUserRef = std::shared_ptr<BackgroundItemUser>;

}  // namespace velorin::ui
