// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/NavigationColumn.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// The look of an entry: its image on its background, clipped to corners of
// radius 8 on the column's colour. Composed once per image and background and
// kept, so a repaint is one opaque copy (an antialiased clip on each paint
// costs more than the rest of the repaint).
QPixmap entryLook(const std::string& image, const QColor& background, QSize size, qreal ratio) {
    static QHash<QString, QPixmap> looks;
    const QString key = QString::fromStdString(image) + QLatin1Char('|') + background.name() + QLatin1Char('|') +
                        QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height()) +
                        QLatin1Char('@') + QString::number(ratio);
    if (auto it = looks.constFind(key); it != looks.cend()) return *it;
    QPixmap look(size * ratio);
    look.setDevicePixelRatio(ratio);
    look.fill(QD_Color::qd_black_1());
    {
        QPainter p(&look);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF area(QPointF(0, 0), QSizeF(size));
        QPainterPath clip;
        clip.addRoundedRect(area, 8, 8);
        p.setClipPath(clip);
        p.fillRect(area, background);
        p.drawPixmap(QPointF(0, 0), Resources::asset(image, size, ratio));
    }
    looks.insert(key, look);
    return look;
}

void paintEntry(QPainter& p, const QRect& r, const NavigationItem& item, bool hovered) {
    const std::string& image = item.selected() ? item.imageKeySelected()
                               : hovered       ? item.imageKeyHovered()
                                               : item.imageKey();
    const QColor& background = item.selected() || hovered ? QD_Color::qd_black_2() : QD_Color::qd_black_1();
    p.drawPixmap(r.topLeft(), entryLook(image, background, r.size(), p.device()->devicePixelRatioF()));
}

}  // namespace

NavigationColumn::NavigationColumn(const HomeViewModelRef& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedWidth(kWidth);
    fillBackground(this, QD_Color::qd_black_1());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kTop, 0, 0);
    column->setSpacing(0);
    list_ = new QVBoxLayout;
    list_->setSpacing(kSpacing);
    list_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(list_);
    column->addStretch(1);
    if (model) connect(model.get(), &HomeViewModel::navigationItemsChanged, this, &NavigationColumn::rebuild);
    rebuild();
}

void NavigationColumn::select(HomeViewModel& model, const NavigationItem& clicked) {
    const NavigationList items = model.navigationItems();
    NavigationItemRef target;
    for (const auto& item : items) {
        if (item->id() == clicked.id()) {
            target = item;
        } else if (item->selected()) {
            item->setSelected(false);
        }
    }
    if (target) target->setSelected(!target->selected());
    model.setDetailToolType(clicked.nav());
}

void NavigationColumn::rebuild() {
    // The old buttons go later: the list may be published from a click's own handler.
    for (QDButton* button : buttons_) {
        list_->removeWidget(button);
        button->hide();
        button->deleteLater();
    }
    buttons_.clear();
    const auto model = model_.lock();
    if (!model) return;
    for (const NavigationItemRef& item : model->navigationItems()) {
        // The button holds its entry and the controller weakly: a list
        // published again drops the old entries with their buttons.
        std::weak_ptr<NavigationItem> entry = item;
        std::weak_ptr<HomeViewModel> owner = model_;
        auto* button = new QDButton(
            [entry, owner] {
                auto m = owner.lock();
                auto e = entry.lock();
                if (m && e) select(*m, *e);
            },
            [entry](QPainter& p, const QRect& r, bool hovered, bool) {
                if (auto e = entry.lock()) paintEntry(p, r, *e, hovered);
            },
            this);
        button->setFixedSize(kButtonSize, kButtonSize);
        // The look covers the button, corners included: nothing under it repaints.
        button->setOpaque(true);
        button->setToolTip(Resources::text(item->tip()));
        connect(item.get(), &NavigationItem::selectedChanged, button, qOverload<>(&QWidget::update));
        list_->addWidget(button, 0, Qt::AlignHCenter);
        buttons_.push_back(button);
    }
}

}  // namespace velorin::ui
