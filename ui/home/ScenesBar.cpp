// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/ScenesBar.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/HomeView.h"
#include "ui/home/SceneCell.h"
#include "ui/home/SceneDragData.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// How far one wheel notch (an angle of 120) scrolls: one tile and its space.
constexpr int kWheelStep = SceneCell::kRingWidth + ScenesBar::kSpacing;
constexpr int kNotch = 120;

}  // namespace

ScenesBar::ScenesBar(HomeView& home, QWidget* parent) : QScrollArea(parent), home_(home) {
    setObjectName(QStringLiteral("scenesBar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    row_ = new QWidget;
    row_->setObjectName(QStringLiteral("scenesRow"));
    row_->setAutoFillBackground(false);
    layout_ = new QHBoxLayout(row_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(kSpacing);
    layout_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setWidget(row_);
    connect(&home_.homeVM()->scenesModel(), &ScenesModel::scenesChanged, this, &ScenesBar::rebuild);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &ScenesBar::followPointer);
    rebuild();
}

void ScenesBar::showMoreWhere(const std::function<bool(const SceneCell&)>& shows) {
    for (SceneCell* cell : cells_) {
        const auto scene = cell->scene();
        if (!scene) continue;
        const bool more = shows(*cell);
        if (scene->showMore() != more) scene->setShowMore(more);
    }
}

void ScenesBar::followPointer() {
    const bool overRow = viewport()->underMouse();
    const QPoint pointer = QCursor::pos();
    showMoreWhere([&](const SceneCell& cell) { return overRow && cell.rect().contains(cell.mapFromGlobal(pointer)); });
}

void ScenesBar::pointerEntered(const SceneCell* entered) {
    showMoreWhere([entered](const SceneCell& cell) { return &cell == entered; });
}

void ScenesBar::leaveEvent(QEvent* event) {
    QScrollArea::leaveEvent(event);
    // A cell that came under a standing pointer by a scroll hears no leave
    // of its own.
    showMoreWhere([](const SceneCell&) { return false; });
}

ScenesBar::~ScenesBar() = default;

SceneCell* ScenesBar::cellOf(const ScenesItem* scene) const {
    const auto it = byScene_.find(scene);
    return it == byScene_.end() ? nullptr : it->second;
}

void ScenesBar::rebuild() {
    const SceneList scenes = home_.homeVM()->scenesModel().scenes();
    while (layout_->count() > 0) delete layout_->takeAt(0);

    std::map<const ScenesItem*, SceneCell*> kept;
    const std::size_t shownBefore = cells_.size();
    cells_.clear();
    ScenesItemRef addScene;
    for (const ScenesItemRef& scene : scenes) {
        if (!scene) continue;
        if (scene->addScenes()) {
            addScene = scene;
            continue;
        }
        SceneCell* cell = cellOf(scene.get());
        if (!cell) cell = new SceneCell(*this, scene, row_);
        kept[scene.get()] = cell;
        byScene_.erase(scene.get());
        cells_.push_back(cell);
    }
    // Cells of scenes that left the list go with them.
    for (auto& [scene, cell] : byScene_) {
        cell->hide();
        cell->deleteLater();
    }
    byScene_ = std::move(kept);

    // The row in list order; the add tile stays where the list has it (last).
    for (const ScenesItemRef& scene : scenes) {
        if (!scene) continue;
        if (scene->addScenes()) {
            if (!addTile_) addTile_ = makeAddTile();
            layout_->addWidget(addTile_, 0, Qt::AlignVCenter);
        } else {
            layout_->addWidget(cellOf(scene.get()), 0, Qt::AlignVCenter);
        }
    }
    if (addTile_) addTile_->setVisible(addScene != nullptr);
    for (SceneCell* cell : cells_) cell->show();
    // A scene added: once the row is laid out again, the add tile (just
    // after the new scene) is in view.
    if (cells_.size() > shownBefore && addTile_ && addScene)
        QMetaObject::invokeMethod(
            this, [this] { ensureWidgetVisible(addTile_, 0, 0); }, Qt::QueuedConnection);
}

void ScenesBar::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = horizontalScrollBar();
    if (bar->maximum() <= bar->minimum()) {
        QScrollArea::wheelEvent(event);
        return;
    }
    // Up or left (a positive delta) goes toward the first tile, either way
    // the wheel turns; a swipe moves by its pixels, a notch by a tile.
    const QPoint pixels = event->pixelDelta();
    const QPoint delta = pixels.isNull() ? event->angleDelta() : pixels;
    const int along = std::abs(delta.y()) > std::abs(delta.x()) ? delta.y() : delta.x();
    bar->setValue(bar->value() - (pixels.isNull() ? along * kWheelStep / kNotch : along));
    event->accept();
}

QDButton* ScenesBar::makeAddTile() {
    std::weak_ptr<HomeViewModel> weakModel = home_.homeVM();
    const QString text = Resources::text("add_scenes");
    auto* tile = new QDButton(
        [weakModel] {
            if (auto m = weakModel.lock()) m->addSceneTapped();
        },
        [text](QPainter& p, const QRect& r, bool hovered, bool) {
            const QRectF box((r.width() - 110) / 2.0, 2, 110, 62);
            QPainterPath shape;
            shape.addRoundedRect(box, 4, 4);
            p.fillPath(shape, QD_Color::qd_black_2());
            const QPixmap icon =
                Resources::tinted("ic_scenes_add", hovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
            const QSizeF s = icon.deviceIndependentSize();
            p.drawPixmap(QPointF(box.center().x() - s.width() / 2, box.center().y() - s.height() / 2), icon);
            // On the line of the scenes' titles beside it.
            p.setFont(ui::font(TextStyle::body));
            p.setPen(QD_Color::qd_white());
            const QRect line = SceneCell::titleArea();
            p.drawText(QRect(0, line.top(), r.width(), line.height()), Qt::AlignHCenter | Qt::AlignVCenter, text);
        },
        row_);
    tile->setObjectName(QStringLiteral("addSceneTile"));
    tile->setFixedSize(SceneCell::kRingWidth, SceneCell::kCellHeight);
    return tile;
}

bool ScenesBar::acceptsDrop(const QMimeData* data) const {
    const auto dragged = home_.draggedItem();
    const auto* own = qobject_cast<const SceneDragData*>(data);
    return dragged && own && own->origin() == this && own->text() == QString::fromStdString(dragged->scenesId());
}

bool ScenesBar::drop(const ScenesItemRef& target, const QMimeData* data) {
    const ScenesItemRef dragged = home_.draggedItem();
    // No drag yet, or a payload that no tile of this bar made: refused.
    if (!dragged || !acceptsDrop(data)) return false;
    if (dragged == target) return true;
    SceneList scenes = home_.homeVM()->scenesModel().scenes();
    const auto from = std::find(scenes.begin(), scenes.end(), dragged);
    const auto to = std::find(scenes.begin(), scenes.end(), target);
    if (from == scenes.end() || to == scenes.end()) return true;
    const auto fromIndex = from - scenes.begin();
    const auto toIndex = to - scenes.begin();
    // The dragged scene ends at the target's index; those between shift by
    // one toward its old place.
    scenes.erase(scenes.begin() + fromIndex);
    scenes.insert(scenes.begin() + toIndex, dragged);
    home_.homeVM()->scenesModel().setScenes(std::move(scenes));
    return true;
}

}  // namespace velorin::ui
