// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand panel of the tool column: the overlay's switch, the import button
// (dashed border, a crosshair pointer while hovered), the box with the
// imported image's thumbnail (the whole image, fitted) and its remove mark,
// the zoom and transparency sliders with their values, and the four corners
// to choose from.
//
// The panel writes the two sliders and the switch into its model, calls the
// model's operations on clicks and redraws from the model's announcements;
// coming on screen loads the stored settings. The thumbnail is decoded off the
// GUI thread. An import that failed (a file that is no usable picture, a copy
// that failed) is said under the image box, with the reason, until the model
// clears it; so is a stored logo that is gone or damaged (the image box then
// looks as with no image). While an import is checked and copied, a line
// there says so. Under the corners a line says while a change could not be
// kept for the next start (the model's keepNotice).
#include <QLabel>
#include <QWidget>

#include <array>

#include "ui/sliders/ValueSlider.h"
#include "ui/tools/models/BrandToolViewModel.h"
#include "ui/widgets/KeepNoticeLine.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/ThumbnailLoader.h"
#include "ui/widgets/ToggleSwitch.h"

namespace velorin::ui {

class BrandToolView : public QWidget {
    Q_OBJECT

public:
    BrandToolView(BrandToolViewModel* brandVM, bool addHover = false, ClosedRange<int64_t> bounds = {0, 100},
                  QWidget* parent = nullptr);

    BrandToolViewModel* model() const { return brandVM_; }
    bool addHover() const { return addHover_; }
    ToggleSwitch* brandSwitch() const { return switch_; }
    QDButton* importButton() const { return import_; }
    QWidget* imageBox() const;
    QDButton* removeMark() const { return remove_; }
    // The failed import's or unusable stored logo's text under the image box;
    // hidden while there is none.
    QLabel* failureLabel() const { return failure_; }
    // The line shown while an import runs.
    QLabel* importingLabel() const { return importing_; }
    // The line that a change could not be kept; hidden while all were.
    QLabel* keepNotice() const { return keepNotice_; }
    ValueSlider* zoomSlider() const { return zoomSlider_; }
    ValueSlider* transparencySlider() const { return transparencySlider_; }
    QLabel* zoomLabel() const { return zoomLabel_; }
    QLabel* transparencyLabel() const { return transparencyLabel_; }
    QDButton* cornerCell(int index) const { return corners_[std::size_t(index)]; }
    ThumbnailLoader& thumbnails() { return thumbnails_; }

    // The zoom factor as the label shows it: one decimal, a point whatever the locale.
    static QString zoomText(float factor);

protected:
    void showEvent(QShowEvent* event) override;

private:
    class ImageBox;

    void refreshValues();
    void showFailure();

    BrandToolViewModel* brandVM_;
    bool addHover_;
    ThumbnailLoader thumbnails_;
    ToggleSwitch* switch_ = nullptr;
    QDButton* import_ = nullptr;
    ImageBox* imageBox_ = nullptr;
    QDButton* remove_ = nullptr;
    QLabel* failure_ = nullptr;
    QLabel* importing_ = nullptr;
    KeepNoticeLine* keepNotice_ = nullptr;
    ValueSlider* zoomSlider_ = nullptr;
    ValueSlider* transparencySlider_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    QLabel* transparencyLabel_ = nullptr;
    std::array<QDButton*, 4> corners_{};
};

}  // namespace velorin::ui
