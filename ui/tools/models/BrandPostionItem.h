// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One corner choice of the brand panel (the names are spelled so): the
// corner, the picture that stands for it, whether the pointer is over it and
// whether it is the chosen corner.
#include <QObject>

#include <memory>
#include <optional>
#include <string>

#include "home/BrandPosition.h"
#include "home/Published.h"

namespace velorin {

class BrandPostionItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY hoverChanged)
    Q_PROPERTY(bool seleted READ seleted WRITE setSeleted NOTIFY seletedChanged)

public:
    BrandPostionItem();

    const std::string brandPosId;
    BrandPosition postition = BrandPosition::leftdown;

    VELORIN_PUBLISHED(bool, hover, setHover) = false;
    VELORIN_PUBLISHED(bool, seleted, setSeleted) = false;
    VELORIN_PUBLISHED(std::optional<std::string>, thunbnailUrl, setThunbnailUrl);  // image asset name

public:
Q_SIGNALS:
    void hoverChanged();
    void seletedChanged();
    void thunbnailUrlChanged();
};

using BrandPostionItemRef = std::shared_ptr<BrandPostionItem>;

}  // namespace velorin
