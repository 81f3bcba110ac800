// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background panel of the tool column (shown for the background and the
// effect entries): the grid of the four tools, the grid of backgrounds (the
// built-in pictures, then the person's own, each of those with a close mark
// while the pointer is over it), and the add button with its menu: a local
// file, or the windows of online photos, video pages, online videos,
// application windows and web pages.
//
// A file the import refuses is named, with the reason, in a message box over
// the window (one at a time: a later refusal replaces the text of a box
// still open).
//
// Pictures of files and of the built-in backgrounds are decoded off the GUI
// thread by a ThumbnailLoader, at twice the cell's size; a cell shows
// qd_black_3 until its picture arrives. An entry's own change repaints its
// cell only.
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "ui/tools/CellGrid.h"
#include "ui/tools/models/BackgroundToolViewModel.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui {

class BackgroundToolView : public QWidget {
    Q_OBJECT

public:
    using OpenURL = std::function<void(const QString& route)>;
    struct MenuEntry {
        const char* key;
        const char* icon;
        const char* route;  // none: the file import
    };
    static const std::vector<MenuEntry>& menuEntries();

    // Routes open through the application's router unless `openURL` is given.
    explicit BackgroundToolView(BackgroundToolViewModel* bgToolVM, QWidget* parent = nullptr, OpenURL openURL = {});
    ~BackgroundToolView() override;

    BackgroundToolViewModel* model() const { return bgToolVM_; }
    CellGrid* toolGrid() const { return toolGrid_; }
    CellGrid* backgroundGrid() const { return backgroundGrid_; }
    QDButton* addButton() const { return addButton_; }
    // The add menu (a popup), made on first opening.
    QWidget* menu() const;
    QDButton* menuButton(int index) const;
    bool showMoreBackground() const { return showMoreBackground_; }
    ThumbnailLoader& thumbnails() { return thumbnails_; }
    // The entries that have cells, in grid order.
    const std::vector<BackgroundToolItemRef>& toolCells() const { return toolCells_; }
    const std::vector<BackgroundItemRef>& backgroundCells() const { return backgroundCells_; }
    // The box that says why an import was refused, while it is open.
    QMessageBox* refusalBox() const { return refusalBox_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class AddMenu;

    void rebuildTools();
    void rebuildBackgrounds();
    void paintTool(QPainter& painter, int index, const QRectF& cell, const CellGrid::CellState& state);
    void paintBackground(QPainter& painter, int index, const QRectF& cell, const CellGrid::CellState& state);
    std::optional<QRectF> closeMark(int index, const QRectF& cell) const;
    QString picturePath(const BackgroundItem& item) const;
    void setShowMoreBackground(bool show);
    void pictureArrived(const QString& path);
    void showRefusal(const std::string& path, const BackgroundRefusal& refusal);

    BackgroundToolViewModel* bgToolVM_;
    OpenURL openURL_;
    ThumbnailLoader thumbnails_;
    CellGrid* toolGrid_ = nullptr;
    CellGrid* backgroundGrid_ = nullptr;
    QDButton* addButton_ = nullptr;
    AddMenu* menu_ = nullptr;
    QPointer<QMessageBox> refusalBox_;
    bool showMoreBackground_ = false;
    std::vector<BackgroundToolItemRef> toolCells_;
    std::vector<BackgroundItemRef> backgroundCells_;
    std::vector<QString> backgroundPaths_;  // beside backgroundCells_, one a cell
};

}  // namespace velorin::ui
