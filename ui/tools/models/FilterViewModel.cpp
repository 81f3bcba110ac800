// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/FilterViewModel.h"

#include "engine/adjust/AdjustCategory.h"
#include "platform/bundle/Bundle.h"
#include "tools/looks/LookFiles.h"

namespace velorin {

namespace {

// The looks of the panel, in its order, three texts a row: the name ("Fusion"
// of "Fusion 88"), the cube file and the preview.
std::vector<std::string> lookTable() {
    std::vector<std::string> table;
    table.reserve(3 * looks::kLookFiles.size());
    for (const std::string_view file : looks::kLookFiles) {
        const std::string stem(file);
        table.push_back(stem.substr(0, stem.rfind(' ')));
        table.push_back(stem + ".CUBE");
        table.push_back(stem + ".png");
    }
    return table;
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
        // The newest camera frame shows it at once.
        adjustService_->rerunNewestFrame();
        return;
    }
    item->setSelected(true);
    filter->adjustMetadata()->setAdjustLabel(*item->lutPath());
    filter->adjustMetadata()->setValueChanged(true);
    // The file is read off this thread; the stage takes its table once ready.
    filter->loadLabelTable();
    adjustService_->addAdjust(filter);
}

void FilterViewModel::onSceneChanged(const ScenesItemRef&) {
    const bool found = adjustService_->isRunning(AdjustCategory::lutFilter, AdjustAction::none);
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
