// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's buttons: a QDButton whose label is an optional tinted image
// and a text, coloured by the button's state (chosen, hovered, pressed or
// plain).

#include <QColor>

#include <QPixmap>

#include <functional>
#include <optional>

#include "ui/widgets/QDButton.h"

namespace velorin::ui {

class LibraryButton : public QDButton {
    Q_OBJECT

public:
    // Colours by state, the first that applies: chosen, hovered, pressed, plain.
    struct Look {
        QColor plain;
        std::optional<QColor> hovered;
        std::optional<QColor> pressed;
        std::optional<QColor> chosen;
    };

    LibraryButton(const QString& text, Look look, QWidget* parent = nullptr);

    // An image before the text, drawn by `image` in the text's colour at
    // `size` (a tinted asset).
    using Image = std::function<QPixmap(const QColor& tint, QSize size, qreal devicePixelRatio)>;
    void setImage(Image image, QSize size);
    // The chosen state (a tab).
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    // The colour the label has now.
    QColor currentColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    void paintLabel(QPainter& painter, const QRect& rect) const;

    Look look_;
    Image image_;
    QSize imageSize_;
    bool chosen_ = false;
};

}  // namespace velorin::ui
