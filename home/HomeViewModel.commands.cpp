// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbar's picture and camera commands: flip, rotation and transparency
// stages of the current scene, zoom, double-camera and resolution commands for
// its phone, the leave button, and the resolution and microphone lists.
//
// Stage settings are shared with the chain's worker: they are written without
// waiting for it, the setting first and `valueChanged` last, so a stage that
// sees the flag also sees the setting it announces.
#include <cmath>

#include "home/HomeViewModel.h"

namespace velorin {

namespace {

// Makes fresh metadata for each command, so nothing here is shared with the chain's worker, and
// valueChanged is left alone, unlike in writeSetting. Commands without a value, such as the double
// camera's, leave the label empty.
AdjustMetadataRef phoneCommand(AdjustCategory category, AdjustAction action, AdjustLabel label = {}) {
    auto metadata = std::make_shared<AdjustMetadata>();
    metadata->setAdjustCategory(category);
    metadata->setAdjustAction(action);
    metadata->setAdjustLabel(std::move(label));
    return metadata;
}

// Rewrites a stage's own metadata in place: the callers pass the object held by the factory's
// adjust, not a copy.
void writeSetting(AdjustMetadata& metadata, AdjustAction action, AdjustLabel label) {
    metadata.setAdjustCategory(AdjustCategory::transform);
    metadata.setAdjustAction(action);
    metadata.setAdjustLabel(std::move(label));
    metadata.setValueChanged(true);
}

// A whole number that fits an Int, or nothing.
std::optional<int64_t> wholeNumber(double value) {
    // The bounds lie just inside the int64_t range (about 9.22e18), because casting a double
    // beyond it is undefined behaviour. NaN and the infinities are turned away too. The cast drops
    // the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (!std::isfinite(value) || value >= 9.2e18 || value <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(value);
}

}  // namespace

// Called from the constructor, so it may use only members that exist by then; snapshotRecordModel_
// does, through its default initializer.
void HomeViewModel::connectCommands() {
    // The sliders' values run their commands on every write after creation.
    QObject::connect(this, &HomeViewModel::transparentValueChanged, this, &HomeViewModel::applyTransparency);
    QObject::connect(this, &HomeViewModel::zoomValueChanged, this, &HomeViewModel::sendZoom);
    // The microphone list marks the one a recording records from.
    QObject::connect(snapshotRecordModel_.get(), &SnapshotRecordModel::recordingMicrophoneChanged, this, [this] {
        // When the recording microphone is not in the list, the lookup gives null and the present
        // mark stays.
        if (auto item = findMicrophoneItem(snapshotRecordModel_->recordingMicrophone())) selectMicrophone(item);
    });
}

// ---- stages ------------------------------------------------------------------------

void HomeViewModel::setFlip(int64_t value) {
    // adjustService_ is filled by the first start(); a command that comes earlier asks the
    // services for it and does not store it, here and in the commands below.
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    auto factory = service->adjustFactory();
    const auto& flip = factory->flipAdjust;
    // With no flip running, the value is simply set and added. With 1 running, pressing 1 removes
    // the stage and stops, while pressing 2 removes it, writes 2 and adds it again. The old label
    // has to be compared before writeSetting overwrites it.
    if (service->isRunning(AdjustCategory::transform, AdjustAction::flip)) {
        service->removeAdjust(flip);
        // The same button again turns the mirror off.
        if (flip->adjustMetadata()->adjustLabel() == AdjustLabel(value)) return;
    }
    writeSetting(*flip->adjustMetadata(), AdjustAction::flip, value);
    service->addAdjust(flip);
}

void HomeViewModel::rotateBy90(bool left) {
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    auto factory = service->adjustFactory();
    // The label carries the running total, not the step, and the total is not wrapped: four turns
    // to the right give 360, and one to the left after them gives 270.
    rotationValue_ += left ? -90 : 90;
    writeSetting(*factory->rotationAdjust->adjustMetadata(), left ? AdjustAction::rotateLeft : AdjustAction::rotateRight,
                 rotationValue_);
    service->addAdjust(factory->rotationAdjust);
}

void HomeViewModel::applyTransparency() {
    // Set only while transformReset writes the slider back; going on would add a transparency
    // stage to the chain just emptied.
    if (transparencyOfEmptyChain_) return;
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    const double value = transparentValue();
    if (!std::isfinite(value)) return;
    auto factory = service->adjustFactory();
    // Halves round away from zero: 55.5 percent is 0.56.
    const float opacity = static_cast<float>(std::round(value)) / 100.0f;
    writeSetting(*factory->transparencyAdjust->adjustMetadata(), AdjustAction::transparency, opacity);
    service->addAdjust(factory->transparencyAdjust);
}

void HomeViewModel::transformReset() {
    rotationValue_ = 0;
    // Writing transparentValue runs applyTransparency at once through its signal, so the flag must
    // be raised before the write and lowered after it. The zoom is written outside the flag on
    // purpose: its signal runs sendZoom, which tells the phone to go back to 0.
    transparencyOfEmptyChain_ = true;
    setTransparentValue(100.0);
    transparencyOfEmptyChain_ = false;
    setZoomValue(0.0);
}

// ---- phone commands ------------------------------------------------------------------

void HomeViewModel::sendZoom() {
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    // Truncated toward zero; a value that is no number sends nothing.
    const auto level = wholeNumber(zoomValue());
    if (!level) return;
    service->syncMetadataToDevice(phoneCommand(AdjustCategory::transform, AdjustAction::zoom, *level));
}

void HomeViewModel::requestDoubleCamera(bool on) {
    // Only switching on sends a command; switching off sends the phone nothing.
    if (!on) return;
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    service->syncMetadataToDevice(phoneCommand(AdjustCategory::camera, AdjustAction::doubleCamera));
}

void HomeViewModel::leaveTapped(bool on) {
    if (on) setLeave(!leave());
}

// ---- resolutions -----------------------------------------------------------------------

void HomeViewModel::setupHdItems() {
    struct Entry {
        int64_t value;
        const char* name;
    };
    const Entry entries[] = {{360, "low_hd"}, {720, "720P"}, {1080, "1080P"}, {4, "4K"}};
    // Works on a copy of the list and publishes it once at the end. The entries are appended to
    // what is there, so a second call would list them twice.
    auto items = hdItems();
    for (const auto& entry : entries) {
        auto item = std::make_shared<HdItem>();
        item->value = entry.value;
        item->setName(std::string(entry.name));
        // 720P is marked before the item's signals are connected, so the mark raises no
        // objectChanged; no command goes to the phone for it either.
        item->setSelected(entry.value == 720);
        items.push_back(item);
        for (auto signal : {&HdItem::selectedChanged, &HdItem::nameChanged})
            hdSubscriptions_.push_back(QObject::connect(item.get(), signal, this, &HomeViewModel::objectChanged));
    }
    setHdItems(std::move(items));
}

void HomeViewModel::selectHdItem(const HdItemRef& item) {
    if (!item) return;
    for (const auto& other : hdItems()) {
        // At most one item is expected to be selected, so the search ends at the first one found.
        // It keeps its mark if it is the item being chosen.
        if (!other->selected()) continue;
        if (other->hdId() != item->hdId()) other->setSelected(false);
        break;
    }
    item->setSelected(true);
    auto service = adjustService_ ? adjustService_ : services_.adjustService();
    // Sent even when the item was already selected, so choosing it again repeats the request.
    service->syncMetadataToDevice(phoneCommand(AdjustCategory::camera, AdjustAction::resolution, item->value));
}

// ---- microphones -------------------------------------------------------------------------

void HomeViewModel::loadMicrophones() {
    loadMicrophones(avfoundation::CaptureDevices::audioDevices(),
                    avfoundation::CaptureDevices::defaultDevice(media::MediaType::audio));
}

void HomeViewModel::loadMicrophones(const std::vector<avfoundation::CaptureDeviceRef>& devices,
                                    const avfoundation::CaptureDeviceRef& defaultDevice) {
    // Read before the list is replaced, since the choice lives only in the old items. With B
    // chosen, a reload that still has B keeps it; if B is gone, the default device is marked
    // instead, provided it is listed.
    const std::optional<std::string> remembered = selectedMicrophoneID();
    MicrophoneList items;
    bool anySelected = false;
    for (const auto& device : devices) {
        if (!device) continue;
        auto item = std::make_shared<MicrophoneItem>();
        item->setUniqueID(device->uniqueID);
        item->setName(device->localizedName);
        if (remembered && *remembered == device->uniqueID) {
            item->setSelected(true);
            anySelected = true;
        }
        items.push_back(item);
    }
    setMicrophoneItems(std::move(items));
    if (!anySelected && defaultDevice)
        if (auto item = findMicrophoneItem(defaultDevice->uniqueID)) item->setSelected(true);
    // Only the listed items forward their changes.
    for (const auto& connection : micSubscriptions_) QObject::disconnect(connection);
    // The old items may still be held elsewhere, so their connections are cut explicitly rather
    // than left to end with the items.
    micSubscriptions_.clear();
    for (const auto& item : microphoneItems())
        for (auto signal : {&MicrophoneItem::selectedChanged, &MicrophoneItem::nameChanged,
                            &MicrophoneItem::uniqueIDChanged})
            micSubscriptions_.push_back(QObject::connect(item.get(), signal, this, &HomeViewModel::objectChanged));
}

MicrophoneItemRef HomeViewModel::findMicrophoneItem(const std::string& uniqueID) const {
    for (const auto& item : microphoneItems())
        if (item->uniqueID() == uniqueID) return item;
    return nullptr;
}

std::optional<std::string> HomeViewModel::selectedMicrophoneID() const {
    for (const auto& item : microphoneItems())
        if (item->selected()) return item->uniqueID();
    return std::nullopt;
}

void HomeViewModel::selectMicrophone(const MicrophoneItemRef& item) {
    if (!item) return;
    // The others are cleared before the new one is marked, so a listener never sees two chosen; in
    // between, selectedMicrophoneID() may give none.
    for (const auto& other : microphoneItems())
        if (other->micId() != item->micId()) other->setSelected(false);
    item->setSelected(true);
}

}  // namespace velorin
