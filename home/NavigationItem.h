// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One button of the left navigation: the panel it opens, its three image
// names and the key of its tooltip. Only `selected` changes after creation.
#include <QObject>
#include <memory>
#include <string>

#include "home/NavType.h"
#include "home/Published.h"

namespace velorin {

class NavigationItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    NavigationItem(std::string imageKey, std::string imageKeyHovered, std::string imageKeySelected, NavType nav,
                   std::string tip);

    const std::string& id() const { return id_; }
    NavType nav() const { return nav_; }
    const std::string& imageKey() const { return imageKey_; }
    const std::string& imageKeyHovered() const { return imageKeyHovered_; }
    const std::string& imageKeySelected() const { return imageKeySelected_; }
    const std::string& tip() const { return tip_; }

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

Q_SIGNALS:
    void selectedChanged();

private:
    std::string id_;
    NavType nav_;
    std::string imageKey_, imageKeyHovered_, imageKeySelected_, tip_;
};

using NavigationItemRef = std::shared_ptr<NavigationItem>;

}  // namespace velorin
