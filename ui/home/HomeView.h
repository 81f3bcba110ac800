// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The home view of the main window: the navigation column (68 wide), the
// tool column (208 wide, one panel per kind of tool, chosen by the
// controller's detailToolType), and the preview column (the toolbar strip 52
// high, the preview canvas, the scenes strip 120 high), all on qd_black_1.
// While the controller's showLibary holds, the library lies over everything.
//
// It owns the home controller for the view's whole life and routes the
// controller's window openings through the application's routes. start()
// and stop() run the controller's start and stop; the main window calls them
// as it comes on screen and leaves it.
//
// The tool panels, the source pickers and the library view are made once,
// with the view, through the factories of HomeSlots.h, so each keeps its own
// model and state however often its entry is chosen.
//
// The short-lived flags of the home screen (popovers, the camera box's
// selection and hover, the dragged scene, the chroma-key angles) are the
// view's own published state below: each write announces itself.

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>

#include "home/HomeViewModel.h"
#include "home/Published.h"
#include "ui/sliders/SliderMath.h"

class QStackedWidget;

namespace velorin::ui {

class HomeToolbar;
class NavigationColumn;
class PreviewCanvas;
class RecordNotice;
class StateNotice;
class ScenesBar;

class HomeView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kToolColumnWidth = 208;
    static constexpr int kToolbarHeight = 52;
    static constexpr int kScenesHeight = 120;
    // The camera box's smallest width and height.
    static constexpr double kMinWidth = 160;
    static constexpr double kMinHeight = 90;
    // The blur chip's bounds.
    static constexpr ClosedRange<int> kTipsBounds{0, 100};

    // The controller made with the default services (tests give their own).
    explicit HomeView(HomeViewModelRef model = HomeViewModel::create(), QWidget* parent = nullptr);
    ~HomeView() override;

    const HomeViewModelRef& homeVM() const { return homeVM_; }

    void start();
    void stop();

    // The accessibility label of the preview's pictures.
    static QString label();

    // ---- The view's areas ----------------------------------------------------
    NavigationColumn* navigation() const { return navigation_; }
    QStackedWidget* toolColumn() const { return toolColumn_; }
    // The panel shown for `type` (the same object for the view's life).
    QWidget* toolPanel(NavType type) const;
    QWidget* toolbarStrip() const { return toolbarStrip_; }
    HomeToolbar* toolbar() const { return toolbar_; }
    PreviewCanvas* canvas() const { return canvas_; }
    // Over the canvas: how the last recording ended, when a failure ended it.
    RecordNotice* recordNotice() const { return recordNotice_; }
    // Over its bottom: that the phone stopped sending, that it left, that
    // the live background ended; one above the other when several show.
    StateNotice* sendingNotice() const { return sendingNotice_; }
    StateNotice* phoneLeftNotice() const { return phoneLeftNotice_; }
    StateNotice* backgroundEndedNotice() const { return backgroundEndedNotice_; }
    StateNotice* webPageLoadingNotice() const { return webPageLoadingNotice_; }
    StateNotice* keepUpNotice() const { return keepUpNotice_; }
    QWidget* scenesStrip() const { return scenesStrip_; }
    ScenesBar* scenesBar() const { return scenesBar_; }
    QWidget* libraryView() const { return libraryView_; }

    // ---- View state ----------------------------------------------------------
    // The scene whose tile was dragged last (kept until the next drag).
    ScenesItemRef draggedItem() const { return draggedItem_.lock(); }
    void setDraggedItem(const ScenesItemRef& scene);

    VELORIN_PUBLISHED(bool, showTransform, setShowTransform) = false;
    VELORIN_PUBLISHED(bool, showHD, setShowHD) = false;
    VELORIN_PUBLISHED(bool, showPushing, setShowPushing) = false;
    VELORIN_PUBLISHED(bool, showMicrophone, setShowMicrophone) = false;
    VELORIN_PUBLISHED(bool, resizing, setResizing) = false;
    VELORIN_PUBLISHED(bool, select, setSelect) = false;
    VELORIN_PUBLISHED(bool, cameraHover, setCameraHover) = false;
    // The chroma-key hue range as angles in radians (0.3 and 0.4 of a turn).
    VELORIN_PUBLISHED(float, from_angle, setFrom_angle) = 1.8849555f;
    VELORIN_PUBLISHED(float, to_angle, setTo_angle) = 2.513274f;

public:
Q_SIGNALS:
    // After the controller's start and stop.
    void started();
    void stopped();
    void draggedItemChanged();
    void showTransformChanged();
    void showHDChanged();
    void showPushingChanged();
    void showMicrophoneChanged();
    void resizingChanged();
    void selectChanged();
    void cameraHoverChanged();
    void from_angleChanged();
    void to_angleChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* makeToolColumn();
    QWidget* makePreviewColumn();
    void showToolPanel();
    void showLibrary();
    void placeLibrary();

    HomeViewModelRef homeVM_;
    std::weak_ptr<ScenesItem> draggedItem_;

    NavigationColumn* navigation_ = nullptr;
    QStackedWidget* toolColumn_ = nullptr;
    std::map<NavType, QWidget*> panels_;
    QWidget* toolbarStrip_ = nullptr;
    HomeToolbar* toolbar_ = nullptr;
    PreviewCanvas* canvas_ = nullptr;
    RecordNotice* recordNotice_ = nullptr;
    StateNotice* sendingNotice_ = nullptr;
    StateNotice* phoneLeftNotice_ = nullptr;
    StateNotice* backgroundEndedNotice_ = nullptr;
    StateNotice* webPageLoadingNotice_ = nullptr;
    StateNotice* keepUpNotice_ = nullptr;
    QWidget* scenesStrip_ = nullptr;
    ScenesBar* scenesBar_ = nullptr;
    QWidget* libraryView_ = nullptr;
};

}  // namespace velorin::ui
