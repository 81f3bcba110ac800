// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/AboutView.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/EscapeCloses.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/LinkNotice.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {

// Builds the window's whole content once, from top to bottom, in a single vertical layout. The
// texts and the logo come from Resources, and the gaps are explicit spacers. The link is a
// QDButton given two lambdas, one that opens the address and one that paints the title; it is the
// one child kept in a member, since the click needs it as the anchor for a failure notice.
AboutView::AboutView(QWidget* parent) : QWidget(parent) {
    setFixedWidth(480);
    closeWindowOnEscape(this);
    fillBackground(this, QD_Color::qd_black_1());

    auto* column = new QVBoxLayout(this);
    // With the style's default margins and spacing cleared, each gap is exactly the addSpacing
    // between two items.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addSpacing(36);
    column->addWidget(imageLabel(Resources::asset("im_velorin"), this), 0, Qt::AlignHCenter);

    column->addSpacing(16);
    column->addWidget(textLabel(Resources::text("display_name"), ui::font(TextStyle::largeTitle, QFont::Bold),
                                QD_Color::qd_white(), this),
                      0, Qt::AlignHCenter);

    // The two texts are joined with nothing between them, so any separator has to be part of the
    // resources.
    const QString version = Resources::text("about_version") + Resources::text("release_version");
    auto* versionLine = textLabel(version, ui::font(TextStyle::body), QD_Color::qd_white(), this);
    versionLine->setObjectName(QStringLiteral("version"));
    column->addWidget(versionLine, 0, Qt::AlignHCenter);

    column->addSpacing(20);
    auto* description = textLabel(Resources::text("About_Describe"), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // These margins are the label's own, so its text wraps at 480 - 2 * 20 = 440.
    description->setContentsMargins(20, 0, 20, 0);
    column->addWidget(description);

    column->addSpacing(16);
    const QString title = Resources::text("our_website");
    const QFont linkFont = ui::font(TextStyle::body);
    // The click reads link_ through `this` when it happens, after the assignment is done. The
    // painter keeps copies of the title and font because it runs long after these locals are gone.
    link_ = new QDButton(
        [this] { LinkNotice::openLink(link_, Resources::text("home_url").toStdString()); },
        [title, linkFont](QPainter& p, const QRect& r, bool hovered, bool) {
            QFont f = linkFont;
            f.setUnderline(hovered);
            p.setFont(f);
            p.setPen(QD_Color::qd_brand());
            p.drawText(r, Qt::AlignCenter, title);
        },
        this);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setToolTip(Resources::text("home_url"));
    const QFontMetrics metrics(linkFont);
    // A custom-painted button is sized here from the text it will draw; the 4 extra leave 2 on
    // each side of the centred title.
    link_->setFixedSize(metrics.horizontalAdvance(title) + 4, metrics.height() + 4);
    column->addWidget(link_, 0, Qt::AlignHCenter);

    // The flexible space, never less than the gap above the link.
    column->addSpacing(16);
    column->addStretch(1);
    auto* copyright = textLabel(Resources::text("About_Copyright"), ui::font(TextStyle::body), QD_Color::qd_white(), this);
    copyright->setObjectName(QStringLiteral("copyright"));
    copyright->setWordWrap(true);
    copyright->setAlignment(Qt::AlignHCenter);
    // Inset from the sides like the description above it.
    copyright->setContentsMargins(20, 0, 20, 0);
    column->addWidget(copyright);
    column->addSpacing(20);
}

}  // namespace velorin::ui
