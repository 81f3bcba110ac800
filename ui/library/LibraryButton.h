// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The library's borderless buttons: an optional tinted image and a text,
// coloured by the button's state (chosen, hovered, pressed or plain). Hover
// follows the pointer; while the button is pressed it is whether the pointer
// is still inside.

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <optional>
#include <string>

namespace velorin::ui {

class LibraryButton : public QAbstractButton {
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

    // An image before the text, tinted with the text's colour.
    void setImage(std::string assetName, QSize size);
    // The chosen state (a tab).
    void setChosen(bool chosen);
    bool chosen() const { return chosen_; }
    bool hovered() const { return hovered_; }
    // The colour the label has now.
    QColor currentColour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    void setHovered(bool hovered);

    Look look_;
    std::string image_;
    QSize imageSize_;
    bool chosen_ = false;
    bool hovered_ = false;
};

}  // namespace velorin::ui
