// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The filter panel's model: the original entry and the 35 colour looks, each
// a cube file with a preview among the application's resources (folder
// "filters"). Choosing a look hands its cube file to the current scene's
// filter stage and puts the stage into the chain; the original entry takes
// it out. A look without a cube file is never applied.
//
// Everything runs on the main thread; reads of the chain hold the adjust
// service's lock.
#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "engine/adjust/AdjustService.h"
#include "home/Published.h"
#include "ui/tools/models/DetailToolBaseViewModel.h"
#include "ui/tools/models/FilterItem.h"

namespace velorin {

using FilterItemList = std::vector<FilterItemRef>;

class FilterViewModel : public DetailToolBaseViewModel {
    Q_OBJECT
    Q_PROPERTY(velorin::FilterItemList filterItems READ filterItems WRITE setFilterItems NOTIFY filterItemsChanged)

public:
    // The resources folder of the looks' files.
    static constexpr const char* kFolder = "filters";

    explicit FilterViewModel(std::shared_ptr<AdjustService> adjustService = AdjustService::shared());

    // The looks, three texts a row: name, cube file, preview file.
    const std::vector<std::string> filters;

    VELORIN_PUBLISHED(FilterItemList, filterItems, setFilterItems);

public:
    const std::shared_ptr<AdjustService>& adjustService() const { return adjustService_; }

    // What the panel runs when it comes on screen: the entries, the
    // observers, and the marks of the look the scene runs.
    void appear();
    // When it leaves: the entries go, the observers too (the look keeps running).
    void disappear();

    virtual void loadFilters();
    virtual void clearSelection();
    virtual void selectFilter(const FilterItemRef& item);
    void onSceneChanged(const ScenesItemRef& scene) override;
    void cameraAllReset() override { clearSelection(); }

Q_SIGNALS:
    void filterItemsChanged();
    // An entry's own fields changed; the panel repaints its cell.
    void filterItemChanged(velorin::FilterItem* item);

private:
    std::shared_ptr<AdjustService> adjustService_;
    std::vector<QMetaObject::Connection> subscriptions_;
};

}  // namespace velorin
