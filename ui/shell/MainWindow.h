// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: the application's menu bar (pruned by its pruner) over
// the content view. Coming on screen starts the home controller, before the
// children are shown (Qt shows them before the window itself); leaving the
// screen (closing it hides it; a minimise does not count) stops it, while the
// outputs and a recording go on; shown again, it comes back where it was.
// Only Quit ends the application. Notices
// about the virtual camera's node open over it (CameraOutputNoticeBox).

#include <QMainWindow>
#include <QPoint>

#include <optional>

namespace velorin::ui {

class CameraOutputNoticeBox;
class ContentView;
class HomeView;
class MenuBarPruner;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // Takes `homeView` for good.
    explicit MainWindow(HomeView* homeView, QWidget* parent = nullptr);

    ContentView* contentView() const { return content_; }
    MenuBarPruner* pruner() const { return pruner_; }
    CameraOutputNoticeBox* cameraNotice() const { return cameraNotice_; }

    // Shows the window if hidden, raises it and gives it the focus.
    void bringToFront();

    void setVisible(bool visible) override;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ContentView* content_;
    MenuBarPruner* pruner_;
    CameraOutputNoticeBox* cameraNotice_;
    // Where the window stood when it last left the screen.
    std::optional<QPoint> placeWhenHidden_;
};

}  // namespace velorin::ui
