// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/AddressField.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/widgets/PlaceholderStyle.h"
#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/FTextField.h"

namespace velorin::ui {

// Stacks a text field and a hint over a painted frame. Typing passes through a wrapper around the
// caller's binding, which stores the text and then updates the hint; refresh() goes the other way,
// from the address to both.
AddressField::AddressField(const QString& hint, Binding<QString> address, QWidget* parent)
    : QWidget(parent), address_(std::move(address)) {
    setFixedSize(kWidth, kHeight);
    Binding<QString> edits{address_.get, [this](const QString& text) {
                               address_.set(text);
                               // style_ is made after text_, so it is still null for a write
                               // during the text field's construction. The address is read back
                               // because its setter may have kept something other than the typed
                               // text.
                               if (style_) style_->setShowPlaceHolder(address_.get().isEmpty());
                           }};
    text_ = new FTextField(
        QString(), std::move(edits),
        [](NSFTextField& f) {
            f.setTag(11);
            f.setFont(systemFont(14));
            f.setTextColor(Qt::white);
            f.setBordered(false);
            f.setDrawsBackground(false);
            f.setCell({10, 10, 4, true});
        },
        [this](NSFTextField& f) { f.setGeometry(0, 0, width(), kHeight); }, [](bool) {});
    text_->resize(kWidth, kHeight);
    style_ = new PlaceholderStyle(text_, address_.get().isEmpty(), hint, this);
    style_->setGeometry(rect());
    refresh();
}

NSFTextField* AddressField::field() const { return text_->field(); }

void AddressField::refresh() {
    text_->refresh();
    style_->setShowPlaceHolder(address_.get().isEmpty());
}

void AddressField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    // The half-point inset puts the 1-wide outline wholly inside the widget: at 378 x 38 its
    // centre line runs from 0.5 to 377.5 and from 0.5 to 37.5.
    frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    p.fillPath(frame, QD_Color::qd_black_1());
    QPen pen(QD_Color::qd_white_1(), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawPath(frame);
}

}  // namespace velorin::ui
