// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One capture resolution of the toolbar's list: 360, 720, 1080, or 4 for 4K.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin {

// Holds one list entry as a Qt object whose selection and name announce their changes through
// signals, while its number and its id, generated at construction, do not.
class HdItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(std::optional<std::string> name READ name WRITE setName NOTIFY nameChanged)

public:
    HdItem();

    const std::string& hdId() const { return hdId_; }
    // Not a Qt property: writing it emits nothing. Stays 0 until set from outside.
    int64_t value = 0;

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;
    VELORIN_PUBLISHED(std::optional<std::string>, name, setName);

public:
Q_SIGNALS:
    void selectedChanged();
    void nameChanged();

private:
    // Has no setter, so it stays the same when the value or name changes.
    std::string hdId_;
};

using HdItemRef = std::shared_ptr<HdItem>;

}  // namespace velorin
