// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One cell of the filter panel: a colour look (its name, preview picture and
// cube file) or the original entry that takes the look off.
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin {

class FilterItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    FilterItem();

    const std::string filterId;
    bool original = false;

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;
    VELORIN_PUBLISHED(std::optional<std::string>, name, setName);
    // A file path; an image asset name for the original entry.
    VELORIN_PUBLISHED(std::optional<std::string>, thumbnailUrl, setThumbnailUrl);
    VELORIN_PUBLISHED(std::optional<std::string>, lutPath, setLutPath);

public:
Q_SIGNALS:
    void selectedChanged();
    void nameChanged();
    void thumbnailUrlChanged();
    void lutPathChanged();
};

using FilterItemRef = std::shared_ptr<FilterItem>;

}  // namespace velorin
