// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SceneMenu.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/HomeView.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// Builds the popover with a scene's three actions and carries them out. Each row is a self-painted
// button whose action first hides the menu, then locks the scene and acts only if it still exists.
// The two picker rows mark the scene and switch the scene model's picker flags, while the delete
// row goes through the home view model. Closing is reported back by clearing the scene's
// showAddSourceList, the flag that the cell follows to show the menu.
constexpr int kSidePadding = 10;
constexpr int kIconSpacing = 8;
constexpr int kSceneRowHeight = 28;
constexpr int kEndSpace = 8;

using IconFor = QPixmap (*)(const QColor& tint);

// Makes a row just wide enough for its content: with an icon 20 wide and a text 60 wide that is 10
// + 20 + 8 + 60 + 10 = 108. The icon is passed as a function because its tint changes with hover
// at each paint.
QDButton* menuRow(IconFor icon, const QString& text, std::function<void()> action, QWidget* parent) {
    auto* row = new QDButton(std::move(action),
                             [icon, text](QPainter& p, const QRect& r, bool hovered, bool) {
                                 const QColor& tint = hovered ? QD_Color::qd_white() : QD_Color::qd_white_1();
                                 const QPixmap shown = icon(tint);
                                 const QSizeF s = shown.deviceIndependentSize();
                                 p.drawPixmap(QPointF(kSidePadding, (r.height() - s.height()) / 2), shown);
                                 p.setFont(ui::font(TextStyle::body));
                                 p.setPen(tint);
                                 p.drawText(QRectF(kSidePadding + s.width() + kIconSpacing, 0,
                                                   r.width() - kSidePadding - s.width() - kIconSpacing, r.height()),
                                            Qt::AlignLeft | Qt::AlignVCenter, text);
                             },
                             parent);
    const int iconWidth = int(icon(QD_Color::qd_white_1()).deviceIndependentSize().width());
    const int textWidth = QFontMetrics(ui::font(TextStyle::body)).horizontalAdvance(text);
    row->setFixedSize(kSidePadding + iconWidth + kIconSpacing + textWidth + kSidePadding, kSceneRowHeight);
    return row;
}

}  // namespace

// Marks the scene before any picker flag changes, so it is already marked when the picker is asked
// for. The other flags are lowered before this one is raised, so two pickers are never requested
// at once.
void SceneMenu::chooseLocalCamera(ScenesModel& model, ScenesItem& scene) {
    scene.setSelectElement(true);
    model.setShowAddCamera(false);
    model.setShowSelectPhoneCamera(false);
    model.setShowSelectLocalCamera(true);
}

// Same order as chooseLocalCamera, with the two camera pickers exchanged.
void SceneMenu::choosePhoneCamera(ScenesModel& model, ScenesItem& scene) {
    scene.setSelectElement(true);
    model.setShowAddCamera(false);
    model.setShowSelectLocalCamera(false);
    model.setShowSelectPhoneCamera(true);
}

SceneMenu::SceneMenu(HomeView& home, const ScenesItemRef& scene, QWidget* cell)
    : Popover(
          cell, Side::above,
          [weakScene = std::weak_ptr<ScenesItem>(scene)] {
              if (auto s = weakScene.lock()) s->setShowAddSourceList(false);
          },
          kAnchor) {
    setObjectName(QStringLiteral("sceneMenu"));
    std::weak_ptr<ScenesItem> weakScene = scene;
    std::weak_ptr<HomeViewModel> weakModel = home.homeVM();
    // The scenes model is reached by reference, not through a shared pointer, so a QPointer is
    // what tells whether it still exists.
    QPointer<ScenesModel> scenes = &home.homeVM()->scenesModel();
    // Every row closes the menu first, as a menu's item does, so the next
    // click goes where it is aimed; then it acts.
    QPointer<SceneMenu> menu(this);
    auto closingFirst = [menu](std::function<void()> act) {
        return [menu, act = std::move(act)] {
            if (menu) menu->hide();
            act();
        };
    };
    // Takes a plain function pointer, so the static choose functions can be passed directly. The
    // scene and model are looked up at the click, not when the menu is built.
    auto withBoth = [weakScene, scenes, closingFirst](void (*step)(ScenesModel&, ScenesItem&)) {
        return closingFirst([weakScene, scenes, step] {
            auto s = weakScene.lock();
            if (s && scenes) step(*scenes, *s);
        });
    };
    rows_.push_back(menuRow([](const QColor& c) { return Resources::tinted("ic_sence_camera", c); }, Resources::text("select_local_camera"),
                            withBoth(&SceneMenu::chooseLocalCamera), this));
    rows_.push_back(menuRow([](const QColor& c) { return Resources::tinted("ic_sence_phone", c); }, Resources::text("select_phone_camera"),
                            withBoth(&SceneMenu::choosePhoneCamera), this));
    rows_.push_back(menuRow([](const QColor& c) { return Resources::tinted("ic_sence_delete", c); }, Resources::text("delete_scene"),
                            closingFirst([weakScene, weakModel] {
                                auto s = weakScene.lock();
                                auto m = weakModel.lock();
                                if (s && m) m->deleteScene(s);
                            }),
                            this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, kEndSpace, 0, kEndSpace);
    column->setSpacing(0);
    int width = 0;
    // Rows come out as wide as their own text, so the widest sets the width for all: 108, 120 and
    // 90 all become 120, and each row can be clicked across the whole menu.
    for (QDButton* row : rows_) width = std::max(width, row->width());
    for (QDButton* row : rows_) {
        row->setFixedWidth(width);
        column->addWidget(row, 0, Qt::AlignLeft);
    }
}

}  // namespace velorin::ui
