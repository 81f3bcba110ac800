// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/CenteredMenuAction.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"

namespace velorin::ui {
namespace {

// Draws a menu entry as a widget of its own and makes it behave like a plain item. Row paints the
// text and sends a left click or a confirming key to choose(), which hides the menus around it and
// then triggers the action. CenteredMenuAction only creates the row and hands it to QWidgetAction
// as the default widget.
constexpr int kRowHeight = 28;
constexpr int kSidePadding = 16;
// The width of the frame a menu is drawn with.
constexpr int kMenuFrame = 1;

class Row : public QWidget {
public:
    Row(QWidgetAction* action, const QString& text) : action_(action), text_(text) {
        setFont(ui::font(TextStyle::body));
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override {
        // A text 100 wide asks for 100 + 2 * 16 = 132; the height is fixed, whatever the font.
        return {fontMetrics().horizontalAdvance(text_) + 2 * kSidePadding, kRowHeight};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect band = bandRect();
        painter.fillRect(band, QD_Color::qd_black_1());
        const bool active = underMouse() || hasFocus();
        if (active) painter.fillRect(band, QD_Color::qd_black_3());
        painter.setPen(QD_Color::qd_white());
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }
    // The highlight is worked out in paintEvent() from hover and focus, so each change of either
    // has to ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void focusInEvent(QFocusEvent*) override { update(); }
    void focusOutEvent(QFocusEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The choice falls on release and only inside the row, so dragging off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) choose();
    }
    void keyPressEvent(QKeyEvent* event) override {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            choose();
            return;
        default:
            // The base class ignores keys it has no use for, which lets them travel on to the
            // menu, for example the arrows and Escape.
            QWidget::keyPressEvent(event);
        }
    }

private:
    // The row's ground stays inside the frame the style draws along the
    // menu's edges, as the menu's plain items do.
    QRect bandRect() const {
        auto* menu = qobject_cast<QMenu*>(parentWidget());
        if (!menu) return rect();
        const QRect inside = menu->rect().adjusted(kMenuFrame, kMenuFrame, -kMenuFrame, -kMenuFrame);
        // The menu's inner area is moved into the row's coordinates. In a 140 x 100 menu it is 138
        // x 98 at (1, 1); for a 140 x 28 row at (0, 28) the result is 138 x 28 at (1, 0), leaving
        // one pixel free at each side.
        return rect().intersected(inside.translated(-pos()));
    }

    void choose() {
        // Close the menu first, as a plain menu item does, then act.
        for (QWidget* w = parentWidget(); w; w = w->parentWidget())
            if (auto* menu = qobject_cast<QMenu*>(w)) menu->hide();
        action_->trigger();
    }

    QWidgetAction* action_;
    QString text_;
};

}  // namespace

CenteredMenuAction::CenteredMenuAction(const QString& text, QObject* parent) : QWidgetAction(parent) {
    setText(text);
    // The action takes ownership of the row, so the row's pointer back to it stays valid. The row
    // keeps its own copy of the text: a later setText() on the action does not change what is
    // drawn.
    setDefaultWidget(new Row(this, text));
}

}  // namespace velorin::ui
