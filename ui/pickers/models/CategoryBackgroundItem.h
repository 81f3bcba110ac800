// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One category button of the online photo search: its icon (an image asset
// name), its label, the text it searches for, and whether the pointer is over
// it or it is the chosen one.

#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin::ui {

class CategoryBackgroundItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY hoverChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    CategoryBackgroundItem();

    std::string categoryId;
    std::optional<std::string> thumbnailUrl;  // the icon's asset name
    std::optional<std::string> category;      // the label, plain text
    std::optional<std::string> searchKey;

    VELORIN_PUBLISHED(bool, hover, setHover) = false;
    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void hoverChanged();
    void selectedChanged();
};

using CategoryBackgroundItemRef = std::shared_ptr<CategoryBackgroundItem>;

}  // namespace velorin::ui
