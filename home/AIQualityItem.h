// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One choice of the AI segmentation quality.
#include <QObject>
#include <memory>
#include <string>

#include "engine/ai/ModelResolutionQuality.h"
#include "home/Published.h"

namespace velorin {

// Ties a text to a ModelResolutionQuality under a generated id. These three are set at
// construction and have getters only; what changes afterwards is the selected flag, which QML or
// C++ code can follow through selectedChanged.
class AIQualityItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    AIQualityItem(std::string text, ModelResolutionQuality quality);

    const std::string& aiQualityId() const { return aiQualityId_; }
    const std::string& text() const { return text_; }
    ModelResolutionQuality quality() const { return quality_; }

    // The initialiser after the macro is the starting value, so a new choice is unselected.
    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void selectedChanged();

private:
    std::string aiQualityId_;
    std::string text_;
    ModelResolutionQuality quality_;
};

using AIQualityItemRef = std::shared_ptr<AIQualityItem>;

}  // namespace velorin
