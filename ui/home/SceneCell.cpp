// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SceneCell.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/HomeView.h"
#include "ui/home/SceneDragData.h"
#include "ui/home/SceneMenu.h"
#include "ui/home/ScenesBar.h"
#include "ui/widgets/FTextField.h"
#include "ui/widgets/PictureDraw.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/QtImage.h"

namespace velorin::ui {
namespace {

// Builds one scene's cell from a tile, a title field and a "more" button, and keeps them in step
// with the scene through its change signals. Input goes the other way: clicks and typed text write
// to the scene or the home view model, and the scene's signals bring the change back to the
// widgets. Pointer moves and drops are passed to the bar, which decides across the cells. An event
// filter on the tile turns a long enough press and move into a drag. The scene is held weakly, so
// code that needs it later locks it first and does nothing once it is gone.
constexpr int kMoreTrailing = 6;
constexpr int kMoreTop = 2;
constexpr int kTitleTop = 2;

}  // namespace

SceneCell::SceneCell(ScenesBar& bar, const ScenesItemRef& scene, QWidget* parent)
    : QWidget(parent), bar_(bar), scene_(scene) {
    setObjectName(QStringLiteral("sceneCell"));
    setFixedSize(kRingWidth, kCellHeight);
    setAcceptDrops(true);
    // The callbacks below capture weak pointers, so a button or field never keeps a deleted scene
    // or the model alive.
    std::weak_ptr<ScenesItem> weakScene = scene;
    std::weak_ptr<HomeViewModel> weakModel = bar_.home().homeVM();

    tile_ = new QDButton(
        [weakScene, weakModel] {
            auto s = weakScene.lock();
            auto m = weakModel.lock();
            if (s && m) m->selectScene(s);
        },
        [this](QPainter& p, const QRect& r, bool, bool) { paintTile(p, r); }, this);
    tile_->setObjectName(QStringLiteral("sceneTile"));
    tile_->setAccessibleName(Resources::text("Scene Camera feed"));
    tile_->setGeometry(0, 0, kRingWidth, kRingHeight);
    // The tile receives its own mouse events, so the cell can only see the press and moves that
    // begin a drag by filtering them.
    tile_->installEventFilter(this);

    title_ = new FTextField(
        Resources::text("Secene"),
        Binding<QString>{[weakScene] {
                             auto s = weakScene.lock();
                             return s ? QString::fromStdString(s->title()) : QString();
                         },
                         [weakScene](const QString& text) {
                             if (auto s = weakScene.lock()) s->setTitle(text.toStdString());
                         }},
        [](NSFTextField& field) {
            field.setBordered(false);
            field.setDrawsBackground(false);
            field.setTextColor(QD_Color::qd_white());
            field.setFont(ui::font(TextStyle::body));
        },
        [this](NSFTextField& field) { field.setGeometry(0, 0, title_ ? title_->width() : 0, kTitleHeight); },
        [this](bool editing) {
            // Return ends the edit: the field lets the focus go (and so shows
            // the title's beginning).
            if (!editing && title_ && title_->field()->hasFocus()) title_->field()->clearFocus();
        },
        this);
    title_->setGeometry(titleArea());
    title_->refresh();
    showTitleStart();
    title_->field()->installEventFilter(this);

    more_ = new QDButton(
        [weakScene] {
            if (auto s = weakScene.lock()) s->setShowAddSourceList(!s->showAddSourceList());
        },
        [](QPainter& p, const QRect& r, bool, bool) {
            const QPixmap icon = Resources::asset("ic_more");
            const QSizeF s = icon.deviceIndependentSize();
            p.drawPixmap(QPointF(r.center().x() + 0.5 - s.width() / 2, r.center().y() + 0.5 - s.height() / 2), icon);
        },
        this);
    more_->setObjectName(QStringLiteral("sceneMore"));
    // The button is at least 16 by 16 even if the icon is smaller or missing. Its right edge stays
    // 6 from the ring's: at 16 wide it starts at 114 - 6 - 16 = 92 and ends at 108.
    const QSize moreSize = Resources::asset("ic_more").deviceIndependentSize().toSize().expandedTo(QSize(16, 16));
    more_->setGeometry(kRingWidth - kMoreTrailing - moreSize.width(), kMoreTop, moreSize.width(), moreSize.height());
    more_->setVisible(scene->showMore());
    more_->raise();
    // Every move of the pointer over the cell, whatever part it is over,
    // tells the bar: the buttons pass their moves on to the cell, the title
    // field keeps them (the filter sees them).
    for (QWidget* part : std::initializer_list<QWidget*>{this, tile_, more_, title_->field()}) part->setMouseTracking(true);

    // A new frame only marks the thumbnail stale and asks for a repaint; the conversion waits for
    // paintTile.
    connect(scene.get(), &ScenesItem::frameChanged, this, [this] {
        thumbnailStale_ = true;
        tile_->update();
    });
    connect(scene.get(), &ScenesItem::selectedChanged, tile_, qOverload<>(&QWidget::update));
    connect(scene.get(), &ScenesItem::titleChanged, this, [this] {
        title_->refresh();
        showTitleStart();
    });
    connect(scene.get(), &ScenesItem::showMoreChanged, this, [this] {
        if (auto s = scene_.lock()) more_->setVisible(s->showMore());
    });
    connect(scene.get(), &ScenesItem::showAddSourceListChanged, this, &SceneCell::followMenu);
    // The flag may already be set when the cell is made, and no signal would tell of it, so the
    // menu is brought in line once by hand.
    followMenu();
}

SceneCell::~SceneCell() = default;

// Defined here because the header only declares SceneMenu, and reading the QPointer needs the full
// type.
SceneMenu* SceneCell::menu() const { return menu_; }

// Centres the 110 wide field under the 114 wide ring, so x is 2, and puts its top at 66 + 6 + 2 =
// 74. With a height of 22 it ends at 96, which is kCellHeight; the 2 written into that constant
// must change together with kTitleTop.
QRect SceneCell::titleArea() {
    return {(kRingWidth - kPictureWidth) / 2, kRingHeight + kColumnSpacing + kTitleTop, kPictureWidth, kTitleHeight};
}

void SceneCell::showTitleStart() {
    // A title wider than its field shows its beginning, except while it is
    // being edited (setting a text leaves the field at its end).
    NSFTextField* field = title_ ? title_->field() : nullptr;
    if (field && !field->hasFocus()) field->setCursorPosition(0);
}

void SceneCell::paintTile(QPainter& p, const QRect& r) {
    ++tilePaints_;
    const auto scene = scene_.lock();
    if (!scene) return;
    // The ring is always laid out; it shows only for the selected scene.
    if (scene->selected()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(r), kRadius, kRadius);
        p.fillPath(ring, QD_Color::qd_brand());
    }
    // The picture is 2 in from each side, (114 - 110) / 2 and (66 - 62) / 2, which leaves the ring
    // visible as a border 2 wide.
    const QRectF picture((r.width() - kPictureWidth) / 2.0, (r.height() - kPictureHeight) / 2.0, kPictureWidth,
                         kPictureHeight);
    QPainterPath back;
    back.addRoundedRect(picture, kRadius, kRadius);
    p.fillPath(back, QD_Color::qd_black());
    // Several frames arriving between two paints cost one conversion, of the latest frame. A
    // repaint for another reason, such as hover or selection, reuses the stored image.
    if (thumbnailStale_) {
        thumbnail_ = qtImage(scene->frame());
        thumbnailStale_ = false;
    }
    // Without a usable frame the black back painted above remains as the picture.
    if (!thumbnail_.isNull())
        drawPicture(p, thumbnail_, picture, {PictureFit::fillWhenWide, PictureAlign::top, true, kRadius});
}

// Makes the menu on the first opening only and reuses it afterwards. As a child of the cell it is
// destroyed with it. While the flag is off and no menu exists there is nothing to do.
void SceneCell::followMenu() {
    const auto scene = scene_.lock();
    if (!scene) return;
    if (scene->showAddSourceList() && !menu_) menu_ = new SceneMenu(bar_.home(), scene, this);
    if (menu_) menu_->follow(scene->showAddSourceList());
}

void SceneCell::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (menu_ && menu_->isVisible()) menu_->place();
}

void SceneCell::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    bar_.pointerEntered(this);
}

// Clears only this scene's flag; the bar sets it again for whichever cell the pointer enters or
// moves over.
void SceneCell::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (auto s = scene_.lock()) s->setShowMore(false);
}

void SceneCell::mouseMoveEvent(QMouseEvent* event) {
    QWidget::mouseMoveEvent(event);
    if (event->buttons() == Qt::NoButton) bar_.followPointer();
}

bool SceneCell::eventFilter(QObject* watched, QEvent* event) {
    // The tile's filter is installed before the title field exists, so title_ can still be null
    // here.
    if (title_ && watched == title_->field()) {
        if (event->type() == QEvent::MouseMove && static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            bar_.followPointer();
        // The edit is over when the focus goes elsewhere in the window, not
        // when the window itself loses it.
        if (event->type() == QEvent::FocusOut) {
            const auto reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                title_->field()->setCursorPosition(0);
        }
        return QWidget::eventFilter(watched, event);
    }
    if (watched != tile_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton) pressAt_ = press->position().toPoint();
        break;
    }
    case QEvent::MouseMove: {
        auto* move = static_cast<QMouseEvent*>(event);
        // pressAt_ is set only by a left press on the tile, so a move with the button held from
        // elsewhere starts nothing. The distance must be exceeded: with a drag distance of 10, a
        // move by (6, 8) is exactly 10 and does not start a drag yet.
        if (pressAt_ && (move->buttons() & Qt::LeftButton) &&
            QLineF(*pressAt_, move->position()).length() > QApplication::startDragDistance()) {
            startDrag();
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        pressAt_.reset();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Runs the whole drag, returning only when it has ended. The press is forgotten first, so that no
// later move can start a second drag from it.
void SceneCell::startDrag() {
    pressAt_.reset();
    const auto scene = scene_.lock();
    if (!scene) return;
    // Must come before exec: the bar's acceptsDrop compares the payload's id with this item while
    // the drag is under way.
    bar_.home().setDraggedItem(scene);
    // exec runs an event loop in which the scene may be deleted and its cell with it. After it
    // only this guarded pointer is used, no member of the cell.
    QPointer<QDButton> tile = tile_;
    auto* drag = new QDrag(tile_);
    drag->setMimeData(new SceneDragData(&bar_, QString::fromStdString(scene->scenesId())));
    drag->setPixmap(tile_->grab());
    drag->exec(Qt::MoveAction);
    // The drag took the release: the tile settles without a click.
    if (tile) {
        // The point (-1, -1) lies just outside the tile, whose own area starts at (0, 0).
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(-1, -1), tile->mapToGlobal(QPointF(-1, -1)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tile, &release);
    }
}

// Qt sends moves and the drop only to a widget that accepted the enter, so the enter gets the same
// answer as a move.
void SceneCell::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void SceneCell::dragMoveEvent(QDragMoveEvent* event) {
    if (bar_.acceptsDrop(event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

// The drop is also accepted when it changes nothing, as on the dragged tile itself. Otherwise the
// bar moves the dragged scene to this one's index: in A, B, C, D, dropping A on C gives B, C, A,
// D.
void SceneCell::dropEvent(QDropEvent* event) {
    const auto scene = scene_.lock();
    if (scene && bar_.drop(scene, event->mimeData())) {
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

}  // namespace velorin::ui
