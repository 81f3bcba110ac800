// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/FilterViewModel.h"

#include "engine/adjust/AdjustCategory.h"
#include "platform/bundle/Bundle.h"

namespace velorin {

namespace {

// The looks of the panel, in its order.
std::vector<std::string> lookTable() {
    // clang-format off
    return {
        "Fusion", "Fusion 88.CUBE", "Fusion 88.png",
        "Pitaya", "Pitaya 15.CUBE", "Pitaya 15.png",
        "Zed", "Zed 32.CUBE", "Zed 32.png",
        "Folger", "Folger 50.CUBE", "Folger 50.png",
        "Vireo", "Vireo 37.CUBE", "Vireo 37.png",
        "Korben", "Korben 214.CUBE", "Korben 214.png",
        "Reeve", "Reeve 38.CUBE", "Reeve 38.png",
        "Sprocket", "Sprocket 231.CUBE", "Sprocket 231.png",
        "Faded", "Faded 47.CUBE", "Faded 47.png",
        "Ava", "Ava 614.CUBE", "Ava 614.png",
        "Hyla", "Hyla 68.CUBE", "Hyla 68.png",
        "Clayton", "Clayton 33.CUBE", "Clayton 33.png",
        "Lucky", "Lucky 64.CUBE", "Lucky 64.png",
        "Cobi", "Cobi 3.CUBE", "Cobi 3.png",
        "Paladin", "Paladin 1875.CUBE", "Paladin 1875.png",
        "Teigen", "Teigen 28.CUBE", "Teigen 28.png",
        "Pasadena", "Pasadena 21.CUBE", "Pasadena 21.png",
        "Contrail", "Contrail 35.CUBE", "Contrail 35.png",
        "Tweed", "Tweed 71.CUBE", "Tweed 71.png",
        "Azrael", "Azrael 93.CUBE", "Azrael 93.png",
        "Cubicle", "Cubicle 99.CUBE", "Cubicle 99.png",
        "Neon", "Neon 770.CUBE", "Neon 770.png",
        "Bourbon", "Bourbon 64.CUBE", "Bourbon 64.png",
        "Clouseau", "Clouseau 54.CUBE", "Clouseau 54.png",
        "Arabica", "Arabica 12.CUBE", "Arabica 12.png",
        "Milo", "Milo 5.CUBE", "Milo 5.png",
        "Zeke", "Zeke 39.CUBE", "Zeke 39.png",
        "Trent", "Trent 18.CUBE", "Trent 18.png",
        "Remy", "Remy 24.CUBE", "Remy 24.png",
        "McKinnon", "McKinnon 75.CUBE", "McKinnon 75.png",
        "Django", "Django 25.CUBE", "Django 25.png",
        "Byers", "Byers 11.CUBE", "Byers 11.png",
        "Domingo", "Domingo 145.CUBE", "Domingo 145.png",
        "Lenox", "Lenox 340.CUBE", "Lenox 340.png",
        "Chemical", "Chemical 168.CUBE", "Chemical 168.png",
    };
    // clang-format on
}

// Splits "Fusion 88.CUBE" at its dots (empty pieces dropped) and finds the
// resource named by the first piece with the second as its type.
std::optional<std::string> resourcePath(const std::string& file) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= file.size()) {
        const std::size_t dot = file.find('.', start);
        const std::size_t end = dot == std::string::npos ? file.size() : dot;
        if (end > start) pieces.push_back(file.substr(start, end - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    return bundle::pathForResource(std::string(FilterViewModel::kFolder) + "/" + pieces[0], pieces[1]);
}

}  // namespace

FilterViewModel::FilterViewModel(std::shared_ptr<AdjustService> adjustService)
    : filters(lookTable()), adjustService_(adjustService ? std::move(adjustService) : AdjustService::shared()) {}

void FilterViewModel::appear() {
    loadFilters();
    addObservers();
    // The look still running from an earlier showing is marked again.
    onSceneChanged(nullptr);
}

void FilterViewModel::disappear() {
    for (const auto& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
    setFilterItems({});
    removeObservers();
}

void FilterViewModel::loadFilters() {
    auto items = filterItems();
    auto original = std::make_shared<FilterItem>();
    original->original = true;
    original->setThumbnailUrl(std::string("im_tool_original"));
    items.push_back(original);
    for (std::size_t i = 0; i + 1 < filters.size(); i += 3) {
        auto item = std::make_shared<FilterItem>();
        item->setName(filters[i]);
        item->setLutPath(resourcePath(filters[i + 1]));
        item->setThumbnailUrl(resourcePath(filters[i + 2]));
        items.push_back(item);
    }
    setFilterItems(std::move(items));
    for (const auto& item : filterItems()) {
        FilterItem* raw = item.get();
        auto forward = [this, raw] { Q_EMIT filterItemChanged(raw); };
        subscriptions_.push_back(connect(raw, &FilterItem::selectedChanged, this, forward));
        subscriptions_.push_back(connect(raw, &FilterItem::nameChanged, this, forward));
        subscriptions_.push_back(connect(raw, &FilterItem::thumbnailUrlChanged, this, forward));
        subscriptions_.push_back(connect(raw, &FilterItem::lutPathChanged, this, forward));
    }
}

void FilterViewModel::clearSelection() {
    for (const auto& item : filterItems())
        if (item->selected()) item->setSelected(false);
    adjustService_->removeAdjust(adjustService_->adjustFactory()->effectAdjust);
}

void FilterViewModel::selectFilter(const FilterItemRef& item) {
    if (!item) return;
    // The stage needs a cube file when it enters the chain: a look without
    // one is not applied and leaves the marks as they are.
    if (!item->original && !item->lutPath()) return;
    for (const auto& entry : filterItems()) {
        if (!entry->selected()) continue;
        if (entry->filterId != item->filterId) entry->setSelected(false);
        break;
    }
    const auto filter = adjustService_->adjustFactory()->effectAdjust;
    if (item->original) {
        adjustService_->removeAdjust(filter);
        return;
    }
    item->setSelected(true);
    filter->adjustMetadata()->setAdjustLabel(*item->lutPath());
    filter->adjustMetadata()->setValueChanged(true);
    adjustService_->addAdjust(filter);
}

void FilterViewModel::onSceneChanged(const ScenesItemRef&) {
    bool found = false;
    {
        std::lock_guard lock(adjustService_->adjustLock());
        for (const auto& adjust : adjustService_->adjusts()) {
            const auto& metadata = adjust->adjustMetadata();
            if (metadata->adjustCategory() == AdjustCategory::lutFilter &&
                metadata->adjustAction() == AdjustAction::none) {
                found = true;
                break;
            }
        }
    }
    auto firstSelected = [this]() -> FilterItemRef {
        for (const auto& item : filterItems())
            if (item->selected()) return item;
        return nullptr;
    };
    if (!found) {
        if (auto selected = firstSelected()) selected->setSelected(false);
        return;
    }
    const auto label = adjustService_->adjustFactory()->effectAdjust->adjustMetadata()->adjustLabel();
    const auto* path = std::get_if<std::string>(&label);
    const std::optional<std::string> wanted = path ? std::optional<std::string>(*path) : std::nullopt;
    FilterItemRef match;
    for (const auto& item : filterItems())
        if (item->lutPath() == wanted) {
            match = item;
            break;
        }
    if (auto selected = firstSelected()) selected->setSelected(false);
    if (match) match->setSelected(true);
}

}  // namespace velorin
