// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local camera chooser: the cameras of a local camera list in a grid of
// one to four columns, each its picture over its name, or, with no camera
// listed, a picture and the word that no camera was found. Coming on screen
// it refreshes the list; a pick posts the choice and closes the chooser
// through its binding, and so does the back button, without posting.

#include <vector>

#include "home/LocalCamViewModel.h"
#include "ui/base/Binding.h"
#include "ui/pickers/PickerPanel.h"
#include "ui/widgets/QDButton.h"

class QGridLayout;

namespace velorin::ui {

class SelectLocalCamView : public PickerPanel {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 114;
    static constexpr int kCellHeight = 66;
    static constexpr int kPictureWidth = 110;
    static constexpr int kPictureHeight = 62;

    SelectLocalCamView(std::shared_ptr<LocalCamViewModel> localCamVM, Binding<bool> isPresented,
                       QWidget* parent = nullptr);

    const std::shared_ptr<LocalCamViewModel>& localCamVM() const { return localCamVM_; }
    QDButton* backButton() const { return back_; }
    // One cell per listed camera, in the list's order.
    const std::vector<QDButton*>& cells() const { return cells_; }
    QGridLayout* grid() const { return grid_; }
    // The picture and word shown while no camera is listed.
    QWidget* notFound() const { return notFound_; }
    // clamp(count, 1, 4).
    static int columnCount(std::size_t items);

    QSize sizeHint() const override { return {788, 458}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildCells();

    std::shared_ptr<LocalCamViewModel> localCamVM_;
    Binding<bool> isPresented_;
    QDButton* back_ = nullptr;
    QWidget* cellsHolder_ = nullptr;
    QGridLayout* grid_ = nullptr;
    std::vector<QDButton*> cells_;
    QWidget* notFound_ = nullptr;
};

}  // namespace velorin::ui
