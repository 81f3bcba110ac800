// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A slider of one kind: it holds its configuration and its drag offset, and
// hands both to the style in force (the nearest one set on it or an
// ancestor, else the kind's default). It keeps no value: it reads the
// binding whenever it paints, so an owner connects its model's change signal
// to update().
//
// Kind names the configuration, the drag offset's type and how to find the
// style: `static std::shared_ptr<const SliderStyle<Configuration>>
// style(const QWidget*)`.

#include <memory>
#include <optional>
#include <utility>

#include "ui/sliders/SliderView.h"

namespace velorin::ui {

template <class Kind>
class StyledSlider : public SliderView {
public:
    using Configuration = typename Kind::Configuration;
    using Offset = typename Kind::Offset;
    using Style = SliderStyle<Configuration>;

    // The configuration handed to the style; its drag offset binding reaches
    // this slider's own offset.
    const Configuration& configuration() const { return configuration_; }
    // The drag state: set while a thumb drag runs, nil between drags.
    const std::optional<Offset>& dragOffset() const { return dragOffset_; }
    // The style in force.
    std::shared_ptr<const Style> style() const {
        if (!resolved_) resolved_ = Kind::style(this);
        return resolved_;
    }

protected:
    StyledSlider(Configuration configuration, QWidget* parent)
        : SliderView(parent), configuration_(std::move(configuration)) {
        if (!configuration_.onEditingChanged) configuration_.onEditingChanged = [](bool) {};
        // The slider never moves (QWidget), so the binding can hold `this`.
        configuration_.dragOffset = {[this] { return dragOffset_; },
                                     [this](const std::optional<Offset>& offset) { dragOffset_ = offset; }};
        refreshFromEnvironment();
    }

    void environmentChanged() override { resolved_.reset(); }
    QSize styleMinimumSize() const override { return style()->minimumSize(); }
    QSizePolicy styleSizePolicy() const override { return style()->sizePolicy(); }

    std::optional<SliderGrip> beginGrip(QPointF point) override {
        gripping_ = style();
        return gripping_->grip(configuration_, QSizeF(size()), point);
    }
    std::optional<SliderPart> thumbAt(QPointF point) const override {
        return style()->thumbAt(configuration_, QSizeF(size()), point);
    }
    void dragChanged(SliderPart part, QPointF start, QPointF location) override {
        const auto style = gripping_;  // alive through the callbacks
        if (style) style->dragChanged(configuration_, QSizeF(size()), part, start, location);
    }
    void dragEnded(SliderPart part) override {
        const auto style = gripping_;
        if (style) style->dragEnded(configuration_, part);
    }
    void tapped(SliderPart part) override {
        const auto style = gripping_;
        if (style) style->tapped(configuration_, part);
    }
    void endGrip() override { gripping_.reset(); }
    void paintSlider(QPainter& painter, const SliderPaintContext& context) override {
        style()->paint(painter, configuration_, context);
    }

private:
    Configuration configuration_;
    std::optional<Offset> dragOffset_;
    mutable std::shared_ptr<const Style> resolved_;
    // The style that took the press, for the rest of the gesture.
    std::shared_ptr<const Style> gripping_;
};

}  // namespace velorin::ui
