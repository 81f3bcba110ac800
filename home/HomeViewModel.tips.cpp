// SPDX-License-Identifier: GPL-3.0-or-later
// The quick settings over the preview: the blur chip, the AI quality choices
// and the chroma-key hue range, written into the current scene's AI
// background and chroma-key settings. A setting is written under the chain's
// lock, its values first and `valueChanged` last, so the stage that takes the
// flag sees the values it announces.
#include <algorithm>
#include <cmath>

#include "engine/color/ChromaKeyLabel.h"
#include "home/AIBackgroundSetting.h"
#include "home/HomeViewModel.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"

namespace velorin {

// The resolution, AI-quality and tip lists of the first show.
void HomeViewModel::setupToolLists() {
    setupHdItems();
    setupAIQualityItems();
    addTip(TipType::blur, 0);
    addTip(TipType::aiQuality, 0);
    addTip(TipType::chromaKey, 0);
}

void HomeViewModel::setupAIQualityItems() {
    struct Entry {
        const char* text;
        ModelResolutionQuality quality;
    };
    const Entry entries[] = {{"low", ModelResolutionQuality::low},
                             {"medium", ModelResolutionQuality::mid},
                             {"high", ModelResolutionQuality::normal}};
    auto items = aiQualityItems();
    for (const auto& entry : entries) {
        auto item = std::make_shared<AIQualityItem>(entry.text, entry.quality);
        item->setSelected(entry.quality == ModelResolutionQuality::low);
        aiQualitySubscriptions_.push_back(
            QObject::connect(item.get(), &AIQualityItem::selectedChanged, this, &HomeViewModel::objectChanged));
        items.push_back(std::move(item));
    }
    setAiQualityItems(std::move(items));
}

void HomeViewModel::addTip(TipType type, int value) {
    auto tips = tipItems();
    if (std::any_of(tips.begin(), tips.end(), [&](const AdjustTipItemRef& tip) { return tip->type() == type; }))
        return;
    auto tip = std::make_shared<AdjustTipItem>(type, value);
    for (auto signal : {&AdjustTipItem::valueChanged, &AdjustTipItem::selectedChanged, &AdjustTipItem::hoveredChanged})
        tipsSubscriptions_.push_back(QObject::connect(tip.get(), signal, this, &HomeViewModel::objectChanged));
    if (type == TipType::blur) setBlurTipValue(value);
    tips.push_back(std::move(tip));
    setTipItems(std::move(tips));
}

void HomeViewModel::setBlur(const AdjustTipItemRef& tip) {
    if (!tip || tip->type() != TipType::blur) return;
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    if (auto stage = AIBackgroundSetting::stage(*service->adjustFactory())) {
        const auto& metadata = stage->adjustMetadata();
        if (AIBackgroundSetting::setBlur(*metadata, static_cast<float>(tip->value()) / 100.0f))
            metadata->setValueChanged(true);
    }
    // The still background follows the chip's strength.
    AdjustTipItemRef chip;
    for (const auto& item : tipItems())
        if (item->type() == TipType::blur) {
            chip = item;
            break;
        }
    if (chip) backgroundsModel_->blurChipMoved(chip->value());
}

void HomeViewModel::selectAIQuality(const AIQualityItemRef& item) {
    if (!item) return;
    for (const auto& other : aiQualityItems())
        if (other->aiQualityId() != item->aiQualityId()) other->setSelected(false);
    item->setSelected(true);
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    auto stage = AIBackgroundSetting::stage(*service->adjustFactory());
    if (!stage) return;
    const auto& metadata = stage->adjustMetadata();
    if (AIBackgroundSetting::setQuality(*metadata, item->quality())) metadata->setValueChanged(true);
}

void HomeViewModel::setChromaKeyHueRange(double from, double to) {
    // Each end within 0...1; a value that is no number counts as 0.
    const auto limited = [](double hue) { return std::isnan(hue) ? 0.0 : std::clamp(hue, 0.0, 1.0); };
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    const auto& metadata = service->adjustFactory()->chromaKeyAdjust->adjustMetadata();
    const AdjustLabel label = metadata->adjustLabel();
    auto key = std::get_if<std::shared_ptr<ChromaKeyLabel>>(&label);
    if (!key || !*key) return;
    (*key)->fromHue.store(limited(from), std::memory_order_release);
    (*key)->toHue.store(limited(to), std::memory_order_release);
    metadata->setValueChanged(true);
    // The newest camera frame is keyed again at once, not one camera frame on.
    service->rerunNewestFrame();
}

void HomeViewModel::syncBlurTip(const AdjustMetadataRef& metadata) {
    if (!metadata) return;
    const auto blur = AIBackgroundSetting::blur(*metadata);
    if (!blur) return;
    const double strength = static_cast<double>(*blur) * 100.0;
    if (!std::isfinite(strength) || strength >= 9.2e18 || strength <= -9.2e18) return;
    const int value = static_cast<int>(std::clamp(std::trunc(strength), -2147483648.0, 100.0));
    // Called where the chain applies a change, also on its worker after a
    // frame: the chip is published from the main queue.
    dispatch::postToMain(weak_from_this(), [value](HomeViewModel& self) {
        for (const auto& tip : self.tipItems()) {
            if (tip->type() != TipType::blur) continue;
            tip->setValue(value);
            self.setBlur(tip);
            return;
        }
    });
}

}  // namespace velorin
