// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/KeepNoticeLine.h"

#include <QPalette>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"

namespace velorin::ui {

// Styles the label once and starts it hidden; setNotice then shows or hides it according to
// whether there is any text.
KeepNoticeLine::KeepNoticeLine(QWidget* parent, Form form) : QLabel(parent), form_(form) {
    setObjectName(QStringLiteral("keepNotice"));
    setTextFormat(Qt::PlainText);
    setFont(ui::font(TextStyle::body));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, QD_Color::named("WarningText"));
    setPalette(colours);
    setWordWrap(true);
    setToolTip(Resources::text("setting_not_kept_help"));
    hide();
}

void KeepNoticeLine::setNotice(const std::string& notice) {
    QString text = QString::fromStdString(notice);
    // The explanation is read back from the tool tip set in the constructor, so changing the tool
    // tip also changes what the explained form shows.
    if (!text.isEmpty() && form_ == Form::explained) text += QLatin1Char(' ') + toolTip();
    if (text != this->text()) setText(text);
    setVisible(!text.isEmpty());
}

}  // namespace velorin::ui
