// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One quick-setting chip: a 38 x 38 icon on qd_black at 0.6 with corners of
// radius 19, which, while its item is hovered, widens to the left into a
// 240 wide panel (the chroma-key chip also 256 high) with its control,
// growing and shrinking under the spring animation. The pointer entering and
// leaving the chip writes the item's `hovered`; the chip follows the item.
//
// - blur: the blur slider (0...100, step 1, the gradient dress), left of the
//   icon; every editing report, begin or end, calls setBlur with the item;
// - aiQuality: one button per AI quality, coloured qd_brand while selected
//   or hovered, each calling selectAIQuality;
// - chromaKey: the hue ring in place of the icon.
//
// The icon is tinted qd_white while hovered, qd_white_1 otherwise.

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <memory>
#include <vector>

#include "home/AdjustTipItem.h"

namespace velorin::ui {

class HomeView;
class QDButton;
class ValueSlider;

class TipChip : public QWidget {
    Q_OBJECT

public:
    static constexpr int kCollapsed = 38;
    static constexpr int kExpandedWidth = 240;
    static constexpr int kExpandedChromaHeight = 256;
    static constexpr qreal kRadius = 19;

    TipChip(HomeView& home, const AdjustTipItemRef& item, QWidget* parent);

    AdjustTipItemRef item() const { return item_.lock(); }
    TipType type() const { return type_; }
    // The control shown while hovered (null otherwise): the blur slider, the
    // hue ring.
    ValueSlider* blurSlider() const { return slider_; }
    const std::vector<QDButton*>& qualityButtons() const { return qualityButtons_; }
    QWidget* hueRing() const { return hueRing_; }

    static const char* iconName(TipType type);

Q_SIGNALS:
    void sizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QSize expandedSize() const;
    void hoveredChanged();
    void setProgress(double progress);
    void showControl(bool shown);
    void placeControl();
    void makeQualityButtons();

    HomeView& home_;
    std::weak_ptr<AdjustTipItem> item_;
    TipType type_;
    double progress_ = 0;  // 0 collapsed, 1 expanded
    QVariantAnimation grow_;
    ValueSlider* slider_ = nullptr;
    std::vector<QDButton*> qualityButtons_;
    QPointer<QWidget> hueRing_;
};

}  // namespace velorin::ui
