// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/SettingToolViewModel.h"

#include "engine/adjust/AdjustMetadata.h"
#include "home/Published.h"

namespace velorin {

// Holds the camera settings and forwards each change to the adjust service. The setters of the int
// fields go through assign, which stores, signals and then calls sendCameraSetting; the torch
// switch takes the same steps itself. sendCameraSetting wraps the action and value in a new
// metadata object for the service, and reset replays the setters before sending its own command.
SettingToolViewModel::SettingToolViewModel(std::shared_ptr<AdjustService> adjustService)
    : adjustService_(std::move(adjustService)) {}

void SettingToolViewModel::assign(const char* name, int& field, int value, void (SettingToolViewModel::*changed)(),
                                  AdjustAction action) {
    home::checkMainThread(name);
    field = value;
    Q_EMIT(this->*changed)();
    // Sends the field, not the argument: if a directly connected slot sets 60 while 70 is being
    // announced, both the inner and the outer call send 60.
    sendCameraSetting(action, field);
}

void SettingToolViewModel::setSaturation(int value) {
    assign("saturation", saturation_, value, &SettingToolViewModel::saturationChanged, AdjustAction::saturation);
}
void SettingToolViewModel::setBrightness(int value) {
    assign("brightness", brightness_, value, &SettingToolViewModel::brightnessChanged, AdjustAction::brightness);
}
void SettingToolViewModel::setContrast(int value) {
    assign("contrast", contrast_, value, &SettingToolViewModel::contrastChanged, AdjustAction::contrast);
}
void SettingToolViewModel::setWbTemperature(int value) {
    assign("wbTemperature", wbTemperature_, value, &SettingToolViewModel::wbTemperatureChanged,
           AdjustAction::whiteBalanceTemperature);
}
void SettingToolViewModel::setWbTint(int value) {
    assign("wbTint", wbTint_, value, &SettingToolViewModel::wbTintChanged, AdjustAction::whiteBalanceTint);
}
void SettingToolViewModel::setExposure(int value) {
    assign("exposure", exposure_, value, &SettingToolViewModel::exposureChanged, AdjustAction::exposure);
}
void SettingToolViewModel::setTorch(int value) {
    assign("torch", torch_, value, &SettingToolViewModel::torchChanged, AdjustAction::torchLevel);
}

// Repeats assign's steps because the field is a bool, which assign's int reference cannot bind to.
void SettingToolViewModel::setOpenTorch(bool on) {
    home::checkMainThread("openTorch");
    openTorch_ = on;
    Q_EMIT openTorchChanged();
    sendCameraSetting(AdjustAction::torch, openTorch_ ? 1 : 0);
}

std::string SettingToolViewModel::wbTemperatureText(int wbTemperature) {
    float kelvin = static_cast<float>(wbTemperature) / 100.0f;
    kelvin = kelvin * 6500.0f;
    // The cast drops the fraction: for 13 the single-precision product lands just under 845,
    // giving 844.
    return std::to_string(static_cast<int64_t>(kelvin)) + " k";
}

void SettingToolViewModel::sendCameraSetting(AdjustAction action, int64_t value) {
    auto message = std::make_shared<AdjustMetadata>();
    message->setAdjustCategory(AdjustCategory::camera);
    message->setAdjustAction(action);
    message->setAdjustLabel(value);
    // A null service passed to the constructor is replaced here at the first send and then kept.
    if (!adjustService_) adjustService_ = AdjustService::shared();
    adjustService_->syncMetadataToDevice(message);
}

void SettingToolViewModel::reset() {
    // Going through the setters makes the panel's bound controls follow the reset.
    setSaturation(50);
    setBrightness(50);
    setContrast(0);
    setOpenTorch(false);
    setWbTemperature(50);
    setWbTint(50);
    setTorch(1);
    sendCameraSetting(AdjustAction::resetCamera, 0);
}

}  // namespace velorin
