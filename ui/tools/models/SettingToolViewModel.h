// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera image settings of the adjust panel: saturation, brightness,
// contrast, white-balance temperature and tint, exposure, torch level and the
// torch switch. Every assignment, also of the value already held, stores the
// value, announces it and sends it at once to the current scene's source as a
// camera command (category 9, the field's action, the value as an integer)
// through the adjust service; a phone takes it as a camera command, a local
// camera applies brightness, contrast, saturation and the reset to its own
// picture. Nothing is clamped (the sliders keep their ranges), nothing is
// stored, and construction sends nothing.
#include <QObject>

#include <memory>
#include <string>

#include "engine/adjust/AdjustAction.h"
#include "engine/adjust/AdjustService.h"
#include "ui/tools/models/DetailToolBaseViewModel.h"

namespace velorin {

class SettingToolViewModel : public DetailToolBaseViewModel {
    Q_OBJECT
    Q_PROPERTY(int saturation READ saturation WRITE setSaturation NOTIFY saturationChanged)
    Q_PROPERTY(int brightness READ brightness WRITE setBrightness NOTIFY brightnessChanged)
    Q_PROPERTY(int contrast READ contrast WRITE setContrast NOTIFY contrastChanged)
    Q_PROPERTY(int wbTemperature READ wbTemperature WRITE setWbTemperature NOTIFY wbTemperatureChanged)
    Q_PROPERTY(int wbTint READ wbTint WRITE setWbTint NOTIFY wbTintChanged)
    Q_PROPERTY(int exposure READ exposure WRITE setExposure NOTIFY exposureChanged)
    Q_PROPERTY(int torch READ torch WRITE setTorch NOTIFY torchChanged)
    Q_PROPERTY(bool openTorch READ openTorch WRITE setOpenTorch NOTIFY openTorchChanged)

public:
    // The shared adjust service unless one is given (tests).
    explicit SettingToolViewModel(std::shared_ptr<AdjustService> adjustService = AdjustService::shared());

    int saturation() const { return saturation_; }
    int brightness() const { return brightness_; }
    int contrast() const { return contrast_; }
    int wbTemperature() const { return wbTemperature_; }
    int wbTint() const { return wbTint_; }
    int exposure() const { return exposure_; }
    int torch() const { return torch_; }
    bool openTorch() const { return openTorch_; }

    void setSaturation(int value);
    void setBrightness(int value);
    void setContrast(int value);
    void setWbTemperature(int value);
    void setWbTint(int value);
    void setExposure(int value);
    void setTorch(int value);
    void setOpenTorch(bool on);
    void toggleOpenTorch() { setOpenTorch(!openTorch_); }

    // The temperature as the panel shows it: value / 100 x 6500 in single
    // precision, truncated, then " k" ("3250 k" for 50, "844 k" for 13).
    std::string wbTemperatureText() const { return wbTemperatureText(wbTemperature_); }
    static std::string wbTemperatureText(int wbTemperature);

    // One camera command to the current source; dropped there while no scene
    // has a source.
    void sendCameraSetting(AdjustAction action, int64_t value);

    // Back to the neutral values, each sent, then the camera's own reset
    // (action 25, 0): eight commands. The torch level goes to 1, not to its
    // initial 100, and exposure keeps its value and is not sent.
    void reset();
    // The toolbar's reset runs the same reset.
    void cameraAllReset() override { reset(); }

    const std::shared_ptr<AdjustService>& adjustService() const { return adjustService_; }

Q_SIGNALS:
    void saturationChanged();
    void brightnessChanged();
    void contrastChanged();
    void wbTemperatureChanged();
    void wbTintChanged();
    void exposureChanged();
    void torchChanged();
    void openTorchChanged();

private:
    // Stores, announces, reads back and sends.
    void assign(const char* name, int& field, int value, void (SettingToolViewModel::*changed)(), AdjustAction action);

    std::shared_ptr<AdjustService> adjustService_;
    int saturation_ = 50;
    int brightness_ = 50;
    int contrast_ = 0;
    int wbTemperature_ = 50;
    int wbTint_ = 50;
    int exposure_ = 50;
    int torch_ = 100;
    bool openTorch_ = false;
};

}  // namespace velorin
