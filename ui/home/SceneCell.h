// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One scene of the scenes bar: the tile (a 114 x 66 qd_brand selection ring,
// laid out for every scene and shown only for the selected one, under the
// 110 x 62 picture: qd_black with the scene's live thumbnail, mirrored,
// filling when wider than high and fitted otherwise, corners of radius 4)
// and under it the title field (placeholder "Secene", each keystroke written
// to the scene's title, Return or the focus going elsewhere ends the edit; a
// title wider than the field shows its beginning while it is not being
// edited).
//
// A click on the tile selects the scene; a press moved past the platform's
// drag distance drags it (the home view's draggedItem, then a drag carrying
// the scene's id as text). The pointer over the cell shows the "more" button
// at its top right (the scene's showMore; the bar keeps it on the one cell
// under the pointer, told of each move over the cell), which opens the tile
// menu (the scene's showAddSourceList). The menu is bound to this scene
// object, not to a place in the list, so a reorder or a deletion while it is
// open never writes to another scene.
//
// The thumbnail repaints only when the scene publishes a new frame.

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "home/ScenesItem.h"

namespace velorin::ui {

class FTextField;
class QDButton;
class SceneMenu;
class ScenesBar;

class SceneCell : public QWidget {
    Q_OBJECT

public:
    static constexpr int kRingWidth = 114;
    static constexpr int kRingHeight = 66;
    static constexpr int kPictureWidth = 110;
    static constexpr int kPictureHeight = 62;
    static constexpr qreal kRadius = 4;
    static constexpr int kColumnSpacing = 6;
    static constexpr int kTitleHeight = 22;
    static constexpr int kCellHeight = kRingHeight + kColumnSpacing + 2 + kTitleHeight;

    SceneCell(ScenesBar& bar, const ScenesItemRef& scene, QWidget* parent);
    ~SceneCell() override;

    ScenesItemRef scene() const { return scene_.lock(); }
    QDButton* tile() const { return tile_; }
    FTextField* titleField() const { return title_; }
    QDButton* moreButton() const { return more_; }
    // The tile menu while it exists (made when first opened).
    SceneMenu* menu() const;
    // The thumbnail as last painted.
    const QImage& thumbnail() const { return thumbnail_; }
    // Paints of the tile so far (tests).
    int tilePaints() const { return tilePaints_; }
    // Where the title field lies in the cell; the add tile's text shares its line.
    static QRect titleArea();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void paintTile(QPainter& painter, const QRect& rect);
    void showTitleStart();
    void followMenu();
    void startDrag();

    ScenesBar& bar_;
    std::weak_ptr<ScenesItem> scene_;
    QDButton* tile_ = nullptr;
    FTextField* title_ = nullptr;
    QDButton* more_ = nullptr;
    QPointer<SceneMenu> menu_;
    QImage thumbnail_;
    bool thumbnailStale_ = true;
    std::optional<QPoint> pressAt_;
    int tilePaints_ = 0;
};

}  // namespace velorin::ui
