// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scenes bar at the bottom of the preview column: a row of scene cells,
// 16 apart and centred vertically, in the controller's scenes order, ending
// with the add tile, in a scroll area whose bars never show. The row follows
// the controller's scenes: each scene keeps its cell (and with it an open
// tile menu) while it stays in the list.
//
// A row wider than the bar scrolls sideways by the ordinary vertical wheel
// (down toward the end) as by a sideways wheel or swipe, one tile a notch.
// When a scene is added the add tile comes into view. Whenever the row
// scrolls, the "more" button shows on the cell that is under the pointer
// then, and on no other (the window system tells of no leave or enter while
// the pointer stands still), and so does every move of the pointer over a
// cell (after a scroll the cell that last heard an enter may not be the one
// under the pointer, and the window system tells nothing on a move between
// them); the pointer entering a cell shows it there alone, and the pointer
// leaving the bar takes it from every cell.
//
// Scenes are reordered by dragging one tile onto another. A drop is taken
// only from a drag that a tile of this bar started, carrying that scene's
// id; another program's text is refused. An accepted drop moves the dragged
// scene to the target's place with one write of the controller's scenes.

#include <QScrollArea>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "home/ScenesItem.h"

class QHBoxLayout;
class QMimeData;

namespace velorin::ui {

class HomeView;
class QDButton;
class SceneCell;

class ScenesBar : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kSpacing = 16;

    ScenesBar(HomeView& home, QWidget* parent = nullptr);
    ~ScenesBar() override;

    HomeView& home() const { return home_; }
    // The scene cells in row order (the add tile not among them).
    const std::vector<SceneCell*>& cells() const { return cells_; }
    SceneCell* cellOf(const ScenesItem* scene) const;
    QDButton* addTile() const { return addTile_; }

    // Whether a drag over a tile may be dropped: it came from a tile of this
    // bar and carries the dragged scene's id.
    bool acceptsDrop(const QMimeData* data) const;
    // The reorder of a drop on `target`; false when the drop is refused.
    bool drop(const ScenesItemRef& target, const QMimeData* data);
    // The pointer entered `cell`: its "more" button shows, no other.
    void pointerEntered(const SceneCell* cell);
    // The "more" button on the cell under the pointer now, on no other.
    void followPointer();

protected:
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuild();
    // Shows the "more" button of the cells for which `shows` holds, hides the others'.
    void showMoreWhere(const std::function<bool(const SceneCell&)>& shows);
    QDButton* makeAddTile();

    HomeView& home_;
    QWidget* row_;
    QHBoxLayout* layout_;
    std::vector<SceneCell*> cells_;
    std::map<const ScenesItem*, SceneCell*> byScene_;
    QDButton* addTile_ = nullptr;
};

}  // namespace velorin::ui
