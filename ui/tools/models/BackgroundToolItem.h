// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One tool entry of the background panel: its icon, its title key, the tool
// it stands for and whether that tool is on.
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"
#include "ui/tools/models/RemoveToolType.h"

namespace velorin {

class BackgroundToolItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    BackgroundToolItem();

    const std::string toolId;
    std::optional<std::string> thumbnailUrl;  // image asset name of the icon
    std::optional<RemoveToolType> removeType;
    std::optional<std::string> title;  // localized-string key

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void selectedChanged();
};

using BackgroundToolItemRef = std::shared_ptr<BackgroundToolItem>;

}  // namespace velorin
