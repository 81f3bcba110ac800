// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One quick-setting chip over the preview; for the blur chip `value` is the
// blur strength 0 to 100.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"
#include "home/TipType.h"

namespace velorin {

// Holds the state of one chip: an id and a type fixed at construction, and a value and two flags
// that change later. Each of the changing three is a Qt property with its own signal, so a view
// can bind to it.
class AdjustTipItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)

public:
    AdjustTipItem(TipType type, int value);

    const std::string& tipId() const { return tipId_; }
    TipType type() const { return type_; }
    std::optional<std::string> thumbnailUrl;

    // Has no initialiser here, unlike the two flags below; the constructor supplies the starting
    // value.
    VELORIN_PUBLISHED(int, value, setValue);
    VELORIN_PUBLISHED(bool, selected, setSelected) = false;
    VELORIN_PUBLISHED(bool, hovered, setHovered) = false;

public:
Q_SIGNALS:
    void valueChanged();
    void selectedChanged();
    void hoveredChanged();

private:
    std::string tipId_;
    TipType type_;
};

using AdjustTipItemRef = std::shared_ptr<AdjustTipItem>;

}  // namespace velorin
