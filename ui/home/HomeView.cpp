// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/HomeView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/home/HomeSlots.h"
#include "ui/home/HomeToolbar.h"
#include "ui/home/NavigationColumn.h"
#include "ui/home/PreviewCanvas.h"
#include "ui/home/RecordNotice.h"
#include "ui/home/ScenesBar.h"
#include "ui/home/StateNotice.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

// Builds the home screen's widgets once and then keeps them in step with the controller. The
// constructor lays out the navigation, tool and preview columns in a row, then makes the library
// as a child outside that row. Two controller signals drive what changes afterwards: one picks the
// page of the tool column, the other places and shows the library or hides it. Panels are looked
// up in a map by navigation type, which lets two types share one widget. The library belongs to no
// layout, so each resize of the view has to place it by hand.
HomeView::HomeView(HomeViewModelRef model, QWidget* parent) : QWidget(parent), homeVM_(std::move(model)) {
    // Windows the controller opens (the consent window) are routes like any other.
    homeVM_->setOpenURL([](const std::string& url) { Router::shared().open(QString::fromStdString(url)); });

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    navigation_ = new NavigationColumn(homeVM_, this);
    row->addWidget(navigation_);
    row->addWidget(makeToolColumn());
    // The spacers around the preview column are there but take nothing: the
    // column takes the free width.
    row->addStretch(0);
    row->addWidget(makePreviewColumn(), 1);
    row->addStretch(0);

    // Made before showLibrary() runs and before the first resize event, since both use the pointer
    // without a null check.
    libraryView_ = slot::libraryView(*this, this);
    libraryView_->hide();

    connect(homeVM_.get(), &HomeViewModel::detailToolTypeChanged, this, &HomeView::showToolPanel);
    connect(homeVM_.get(), &HomeViewModel::showLibaryChanged, this, &HomeView::showLibrary);
    // The signals only tell of later changes, so both slots run once here to show the state the
    // controller already has.
    showToolPanel();
    showLibrary();
}

// Members are destroyed before the QWidget base deletes the child widgets, so the controller may
// already be released when a child's destructor runs.
HomeView::~HomeView() = default;

QString HomeView::label() { return Resources::text("Camera feed"); }

QWidget* HomeView::makeToolColumn() {
    toolColumn_ = new QStackedWidget(this);
    toolColumn_->setObjectName(QStringLiteral("toolColumn"));
    toolColumn_->setFixedWidth(kToolColumnWidth);
    fillBackground(toolColumn_, QD_Color::qd_black_1());
    // Each panel goes into the stack, which shows it, and into the map, which finds it by type.
    auto add = [this](NavType type, QWidget* panel) {
        toolColumn_->addWidget(panel);
        panels_[type] = panel;
    };
    // A stacked widget makes its first page current, so this panel shows until a type with a panel
    // is chosen.
    add(NavType::adjust, slot::settingToolView(*this, toolColumn_));
    add(NavType::background, slot::backgroundToolView(*this, toolColumn_));
    add(NavType::brand, slot::brandToolView(*this, toolColumn_));
    add(NavType::filter, slot::filterToolView(*this, toolColumn_));
    add(NavType::vr, slot::vrToolView(*this, toolColumn_));
    add(NavType::ar, slot::arToolView(*this, toolColumn_));
    // The effect entry shows the background panel.
    panels_[NavType::effect] = panels_[NavType::background];
    return toolColumn_;
}

QWidget* HomeView::makePreviewColumn() {
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("previewColumn"));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    toolbarStrip_ = new QWidget(column);
    toolbarStrip_->setObjectName(QStringLiteral("toolbarStrip"));
    toolbarStrip_->setFixedHeight(kToolbarHeight);
    fillBackground(toolbarStrip_, QD_Color::qd_black_1());
    auto* bar = new QHBoxLayout(toolbarStrip_);
    bar->setContentsMargins(0, 0, 0, 0);
    toolbar_ = new HomeToolbar(*this, toolbarStrip_);
    bar->addWidget(toolbar_);
    stack->addWidget(toolbarStrip_);

    canvas_ = new PreviewCanvas(*this, column);
    // The strips above and below have fixed heights, so the stretch gives the canvas all the
    // height left over.
    stack->addWidget(canvas_, 1);
    // The notices are given the canvas and are not added to the stack, so showing one takes no
    // height from the preview. The canvas must therefore exist first.
    recordNotice_ = new RecordNotice(homeVM_->snapshotRecordModel(), canvas_);
    sendingNotice_ = StateNotice::phoneStoppedSending(homeVM_->phoneSendingWatch(), canvas_);
    phoneLeftNotice_ = StateNotice::phoneLeft(homeVM_->phoneSendingWatch(), canvas_);
    backgroundEndedNotice_ = StateNotice::backgroundEnded(homeVM_->backgroundsModel(), canvas_);
    webPageLoadingNotice_ = StateNotice::webPageLoading(homeVM_->backgroundsModel(), canvas_);
    keepUpNotice_ = StateNotice::cannotKeepUp(homeVM_->effectPaceWatch(), canvas_);

    scenesStrip_ = new QWidget(column);
    scenesStrip_->setObjectName(QStringLiteral("scenesStrip"));
    scenesStrip_->setFixedHeight(kScenesHeight);
    auto* strip = new QVBoxLayout(scenesStrip_);
    strip->setContentsMargins(0, 0, 0, 0);
    scenesBar_ = new ScenesBar(*this, scenesStrip_);
    strip->addWidget(scenesBar_);
    stack->addWidget(scenesStrip_);
    return column;
}

// Null for a type that was never registered; callers must check.
QWidget* HomeView::toolPanel(NavType type) const {
    const auto it = panels_.find(type);
    return it == panels_.end() ? nullptr : it->second;
}

void HomeView::showToolPanel() {
    // A type without a panel leaves the current page showing.
    if (QWidget* panel = toolPanel(homeVM_->detailToolType())) toolColumn_->setCurrentWidget(panel);
}

void HomeView::showLibrary() {
    if (!homeVM_->showLibary()) {
        libraryView_->hide();
        return;
    }
    // Placed and raised before it is shown, so it first appears at its final position and above
    // its sibling widgets.
    placeLibrary();
    libraryView_->raise();
    libraryView_->show();
}

void HomeView::setDraggedItem(const ScenesItemRef& scene) {
    // Held weakly: a scene that is removed is not kept alive by having been dragged, and
    // draggedItem() then gives null.
    draggedItem_ = scene;
    Q_EMIT draggedItemChanged();
}

void HomeView::start() {
    homeVM_->start();
    Q_EMIT started();
}

void HomeView::stop() {
    homeVM_->stop();
    Q_EMIT stopped();
}

void HomeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black_1());
}

void HomeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Runs while the library is hidden too, which keeps its geometry current.
    placeLibrary();
}

void HomeView::placeLibrary() {
    // Centred, as large as the view unless the library keeps a size of its own.
    const QSize size = this->size().boundedTo(libraryView_->maximumSize()).expandedTo(libraryView_->minimumSize());
    // In a 1200 x 800 view, a library fixed at 1000 x 600 lands at (100, 100). A minimum wider
    // than the view wins over it: 1000 in a view 900 wide starts at x = -50 and overhangs both
    // sides equally.
    libraryView_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

}  // namespace velorin::ui
