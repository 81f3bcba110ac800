// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/SetupNotice.h"

#include <QVBoxLayout>

#include "platform/bundle/UserDefaults.h"
#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

// Lays out two centred, wrapping labels in a column; they start empty and showTexts fills them and
// shows or hides the whole widget.
SetupNotice::SetupNotice(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("setupNotice"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(10);
    // The stretches share the spare height 1 to 2, so the texts sit above the middle: of 90 spare
    // pixels, 30 go above and 60 below.
    column->addStretch(1);
    title_ = textLabel({}, ui::font(TextStyle::title3), QD_Color::qd_white(), this);
    title_->setAlignment(Qt::AlignHCenter);
    title_->setWordWrap(true);
    column->addWidget(title_);
    body_ = textLabel({}, ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    body_->setAlignment(Qt::AlignHCenter);
    body_->setWordWrap(true);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body_);
    column->addStretch(2);
}

bool SetupNotice::showTexts(const QString& title, const QString& body) {
    const bool shown = !title.isEmpty();
    // With an empty title the labels keep their former texts, so title() and body() still answer
    // what was shown last, not what is visible.
    if (shown) {
        title_->setText(title);
        body_->setText(QString(body).arg(QString::fromStdString(bundle::UserDefaults::standard().path())));
    }
    setVisible(shown);
    return shown;
}

QString SetupNotice::title() const { return title_->text(); }

QString SetupNotice::body() const { return body_->text(); }

}  // namespace velorin::ui
