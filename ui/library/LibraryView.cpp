// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/LibraryView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QShowEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "ui/base/Animation.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/base/TextStyle.h"
#include "ui/library/LibraryButton.h"
#include "ui/library/LibraryGrid.h"
#include "ui/library/LibraryItemDelegate.h"
#include "ui/library/LibraryItemMenu.h"
#include "ui/library/SharedPreviewPath.h"
#include "ui/library/TabUnderline.h"
#include "ui/library/models/LibaryViewModel.h"
#include "ui/widgets/LinkNotice.h"
#include "ui/widgets/PopupPlacement.h"
#include "ui/widgets/ThumbnailLoader.h"

namespace velorin::ui {

namespace {

// Builds the library page from a top bar, the grid and a bottom bar, and ties them to the view
// model. A choice of tab or order is stored in the view first and then passed to the model to load
// or sort. Item menus and the clean-all box work the other way round: a click only changes a flag,
// and the model's change signal opens or closes the window. Each show that the program causes
// resets the tab and order and loads the list; each such hide empties it.
constexpr const char* kPreviewRoute = "Velorin://previewquickLookview";
// The fixed width of the sort button; the menu itself takes its width from its size hint.
constexpr int kSortMenuWidth = 76;

QLabel* bodyLabel(const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFont(font(TextStyle::body));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// A message box without an icon still keeps a fixed space where the icon
// would stand, which sets its texts in from its buttons: the space goes.
void alignTextWithButtons(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    for (int i = 0; i < grid->count(); ++i) {
        QSpacerItem* space = grid->itemAt(i)->spacerItem();
        // Only fixed spacers with a width are flattened; widgets give a null spacerItem, and other
        // spacers keep their size.
        if (space && space->sizePolicy().horizontalPolicy() == QSizePolicy::Fixed && space->sizeHint().width() > 0)
            space->changeSize(0, 0, QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // No gap after the empty place; what room the texts leave goes to their
    // column, not to the empty one.
    grid->setHorizontalSpacing(0);
    for (int column = 0; column < grid->columnCount(); ++column) grid->setColumnStretch(column, column == 0 ? 0 : 1);
    // Changing a spacer that is already in a layout does not make the layout recompute, so it is
    // told to.
    grid->invalidate();
}

// The sort rows' mark: a 4-point qd_brand dot, or its empty place.
QIcon markIcon(bool marked) {
    QPixmap dot(4, 4);
    // A new pixmap's pixels are uninitialised, so they are cleared even when no dot is drawn.
    dot.fill(Qt::transparent);
    if (marked) {
        QPainter painter(&dot);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QD_Color::qd_brand());
        painter.drawEllipse(QRectF(0, 0, 4, 4));
    }
    return QIcon(dot);
}

// A 1-point line across, 36 points in from each side.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect().adjusted(36, 0, -36, 0), QD_Color::named("Divider"));
    }
};

}  // namespace

// Each row is a kind, then the offset and width its underline slides to. tabs_ uses the same
// indexes, so the order here is also the order of the buttons, and the loops over the tabs count
// to three.
const LibraryView::Tab LibraryView::kTabs[3] = {
    {MediaType::all, -82, 20},
    {MediaType::photo, -20, 40},
    {MediaType::video, 50, 40},
};

QString LibraryView::tabText(MediaType kind) {
    switch (kind) {
    case MediaType::all: return Resources::text("all");
    case MediaType::photo: return Resources::text("photo");
    case MediaType::video: return Resources::text("video");
    }
    return {};
}

LibraryView::LibraryView(LibaryViewModel* model, PresentedBinding setPresented, QWidget* parent)
    : QWidget(parent), model_(model), setPresented_(std::move(setPresented)) {
    ThumbnailLoader::Options options;
    options.size = LibraryItemDelegate::kThumbnail;
    loader_ = new ThumbnailLoader(options, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeTopBar());
    underline_ = new TabUnderline(this);
    underline_->place(slideOffsetX_, slideWidth_);
    column->addWidget(underline_);
    column->addWidget(new Divider(this));
    grid_ = new LibraryGrid(model->listModel(), loader_, this);
    column->addWidget(grid_, 1);
    column->addWidget(makeBottomBar());

    // One animation carries both values as a point, the offset in x and the width in y, so they
    // move in step.
    slide_ = new QVariantAnimation(this);
    slide_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const QPointF at = value.toPointF();
        underline_->place(at.x(), at.y());
    });

    connect(model, &LibaryViewModel::fileCountChanged, this, &LibraryView::showTotals);
    connect(model, &LibaryViewModel::fileSizeStrChanged, this, &LibraryView::showTotals);
    connect(model, &LibaryViewModel::showCleanAllConfirmationChanged, this,
            [this] { showConfirmation(model_->showCleanAllConfirmation()); });
    // The grid only toggles an item's showOp; the menu opens and closes from here, when the list
    // model reports the change.
    connect(model->listModel(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to) { itemsChanged(from.row(), to.row()); });
    showTotals();
}

LibraryView::~LibraryView() {
    // The base destructor would delete these children only after this class's members are gone,
    // while slots connected to the box and the list model use those members.
    if (itemMenu_) delete itemMenu_;
    if (confirmation_) delete confirmation_;
}

QWidget* LibraryView::makeTopBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(32, 4, 36, 4);
    row->setSpacing(8);

    // The colours are in the order plain, hovered, pressed, chosen; an empty one leaves that state
    // without a colour of its own.
    back_ = new LibraryButton(Resources::text("back"), {QD_Color::qd_white_1(), QD_Color::qd_white(), {}, {}}, bar);
    back_->setImage([](const QColor& tint, QSize size, qreal ratio) { return Resources::tinted("ic_arrow_left", tint, size, ratio); },
                    {16, 16});
    connect(back_, &QAbstractButton::clicked, this, [this] {
        // The view does not hide itself: it asks its owner to, and hideEvent does the clearing up.
        if (setPresented_) setPresented_(false);
    });
    row->addWidget(back_);
    // This stretch and the equal one after the tabs share the spare width, so the tabs stand
    // midway between the back and sort buttons, which is the bar's middle only if those balance.
    row->addStretch(1);

    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(36);
    for (int i = 0; i < 3; ++i) {
        const Tab& tab = kTabs[i];
        tabs_[i] = new LibraryButton(tabText(tab.kind),
                                     {QD_Color::qd_white_1(), QD_Color::qd_white(), QD_Color::qd_brand(), QD_Color::qd_brand()},
                                     bar);
        tabs_[i]->setChosen(tab.kind == tab_);
        connect(tabs_[i], &QAbstractButton::clicked, this, [this, kind = tab.kind] { chooseTab(kind, true); });
        tabs->addWidget(tabs_[i]);
    }
    row->addLayout(tabs);
    row->addStretch(1);

    sortButton_ = new LibraryButton(Resources::text("sort_by"), {QD_Color::qd_white_1(), {}, {}, {}}, bar);
    sortButton_->setFixedWidth(kSortMenuWidth);
    buildSortMenu();
    // A press on the label while the menu is open only closes it.
    sortMenu_->setNoReplayFor(sortButton_);
    connect(sortButton_, &QAbstractButton::clicked, this, [this] {
        // Below the label, its right edge at the label's, so it stays inside the window.
        const QPoint below = sortButton_->mapToGlobal(QPoint(sortButton_->width(), sortButton_->height() + 4));
        // With the label's right edge at 900 and a menu 120 wide, the menu opens at 780.
        sortMenu_->popup(below - QPoint(sortMenu_->sizeHint().width(), 0));
    });
    row->addWidget(sortButton_);
    return bar;
}

void LibraryView::buildSortMenu() {
    sortMenu_ = new QMenu(this);
    styleLibraryMenu(*sortMenu_);
    // The indexes of sortRows_ must match the order of the flags in markSortRows.
    sortRows_[0] = sortMenu_->addAction(Resources::text("size"), this, [this] { chooseSort(SortType::size); });
    sortRows_[1] = sortMenu_->addAction(Resources::text("date"), this, [this] { chooseSort(SortType::date); });
    sortMenu_->addSeparator();
    sortRows_[2] = sortMenu_->addAction(Resources::text("ascending"), this, [this] { chooseDirection(false); });
    sortRows_[3] = sortMenu_->addAction(Resources::text("descending"), this, [this] { chooseDirection(true); });
    // Comes last, since it writes to all four rows.
    markSortRows();
}

QWidget* LibraryView::makeBottomBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(36, 8, 36, 8);
    row->setSpacing(8);
    clean_ = new LibraryButton(Resources::text("clean_library"), {QD_Color::qd_brand(), {}, {}, {}}, bar);
    // Only raises the model's flag; showConfirmation opens the box when the change is signalled.
    connect(clean_, &QAbstractButton::clicked, this, [this] { model_->setShowCleanAllConfirmation(true); });
    row->addWidget(clean_);
    row->addStretch(1);
    count_ = bodyLabel(QD_Color::qd_white_1(), bar);
    size_ = bodyLabel(QD_Color::qd_white_1(), bar);
    row->addWidget(count_);
    row->addWidget(size_);
    return bar;
}

LibraryItemMenu* LibraryView::itemMenu() const { return itemMenu_; }

QMessageBox* LibraryView::confirmation() const { return confirmation_; }

LibraryButton* LibraryView::tabButton(MediaType kind) const {
    for (int i = 0; i < 3; ++i)
        if (kTabs[i].kind == kind) return tabs_[i];
    return nullptr;
}

QString LibraryView::countText(int fileCount) {
    // Anything below two takes the singular: 1 gives "1 file" and 2 gives "2 files".
    return QString::number(fileCount) + (fileCount < 2 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

void LibraryView::showTotals() {
    count_->setText(countText(model_->fileCount()));
    size_->setText(model_->fileSizeStr());
}

// Used by the tab buttons and, without animation, by showEvent. There is no early return for the
// tab already chosen, so clicking it loads its list again.
void LibraryView::chooseTab(MediaType kind, bool animated) {
    tab_ = kind;
    for (int i = 0; i < 3; ++i) tabs_[i]->setChosen(kTabs[i].kind == kind);
    // The new list comes in the order the sort rows mark.
    model_->load(kind, sortType_, sortDes_);
    for (const Tab& tab : kTabs)
        if (tab.kind == kind) slideUnderline(tab.offset, tab.width, animated);
}

void LibraryView::slideUnderline(qreal offset, qreal width, bool animated) {
    slide_->stop();
    // Read from the underline rather than from slideOffsetX_ and slideWidth_, which hold the
    // target: a slide interrupted halfway goes on from where the bar is drawn. From "all" to
    // "video" the point runs from (-82, 20) to (50, 40), passing (-16, 30) at half time.
    const QPointF from(underline_->offset(), underline_->barWidth());
    slideOffsetX_ = offset;
    slideWidth_ = width;
    const int duration = animated ? animationDuration(kEaseInOutMilliseconds) : 0;
    // Without animation, or with a duration of zero, the bar is placed at once and the animation
    // stays stopped.
    if (duration <= 0) {
        underline_->place(offset, width);
        return;
    }
    slide_->setDuration(duration);
    slide_->setStartValue(from);
    slide_->setEndValue(QPointF(offset, width));
    slide_->start();
}

// The direction is kept when the type changes, and the type when the direction does. Both reorder
// the list through sort, without a new load.
void LibraryView::chooseSort(SortType type) {
    sortType_ = type;
    markSortRows();
    model_->sort(sortType_, sortDes_);
}

void LibraryView::chooseDirection(bool descending) {
    sortDes_ = descending;
    markSortRows();
    model_->sort(sortType_, sortDes_);
}

void LibraryView::markSortRows() {
    // The first two flags follow the type and the last two the direction. Sorting by date,
    // ascending, marks rows 1 and 2.
    const bool marked[4] = {sortType_ == SortType::size, sortType_ == SortType::date, !sortDes_, sortDes_};
    for (int i = 0; i < 4; ++i) {
        sortRows_[i]->setIcon(markIcon(marked[i]));
        sortRows_[i]->setCheckable(false);
        // The mark is only an icon, so the data carries the same state for code that reads the
        // action.
        sortRows_[i]->setData(marked[i]);
    }
}

// The list model hands out raw pointers, while the menu needs the shared owner to hold weakly.
// This finds it by address, and returns null when the item is no longer listed.
std::shared_ptr<LocalMediaItem> LibraryView::shared(const LocalMediaItem* item) const {
    for (const auto& listed : model_->mediaItems())
        if (listed.get() == item) return listed;
    return nullptr;
}

void LibraryView::itemsChanged(int first, int last) {
    for (int row = first; row <= last; ++row) {
        LocalMediaItem* item = model_->listModel()->itemAt(row);
        if (!item) continue;
        // Acts only where showOp and the open menu disagree, so a change to another property, or a
        // repeated report of the same state, does nothing.
        const bool open = itemMenu_ && itemMenu_->item().get() == item;
        if (item->showOp() && !open) openItemMenu(item, row);
        else if (!item->showOp() && open) itemMenu_->close();
    }
}

void LibraryView::openItemMenu(LocalMediaItem* item, int row) {
    // Closing the earlier menu first makes it write false to its own item's showOp, so two items
    // are not left marked as open.
    if (itemMenu_) itemMenu_->close();
    LibraryItemMenu::Actions actions;
    actions.preview = [](const std::shared_ptr<LocalMediaItem>& target) {
        // The path is set before the route opens, so that it is already there for whatever the
        // route shows.
        setSharedPreviewPath(target->url.value_or(std::string()));
        Router::shared().open(QString::fromLatin1(kPreviewRoute));
    };
    // A plain index would go stale if rows were added, removed or sorted while the menu is open.
    // The persistent one follows its row and turns invalid when the row is removed.
    const QPersistentModelIndex index = model_->listModel()->index(row);
    actions.showInFinder = [grid = QPointer<LibraryGrid>(grid_), index](const std::shared_ptr<LocalMediaItem>& target) {
        // The file manager is asked off the GUI thread; when none shows the
        // file, a notice under its tile says where it is.
        if (!target->url || !grid) return;
        LinkNotice::revealFile(grid->viewport(), *target->url, index.isValid() ? grid->visualRect(index) : QRect());
    };
    actions.remove = [this](const std::shared_ptr<LocalMediaItem>& target) { model_->deleteItem(target); };
    // Works out the area anew at each call, so it follows a scroll. Only the corner is mapped to
    // the screen, as the size stays the same; an empty rectangle means there is no button to
    // match.
    const auto moreArea = [grid = QPointer<LibraryGrid>(grid_), index] {
        if (!grid || !index.isValid()) return QRect();
        const QRect more = LibraryItemDelegate::moreButtonRect(grid->visualRect(index));
        return QRect(grid->viewport()->mapToGlobal(more.topLeft()), more.size());
    };
    // If shared finds no owner, the menu's weak pointer is empty and its entries do nothing.
    itemMenu_ = new LibraryItemMenu(shared(item), std::move(actions), moreArea, this);
    // Above the more button, centred on its top edge.
    const QRect more = LibraryItemDelegate::moreButtonRect(grid_->visualRect(index));
    itemMenu_->popup(
        popupGeometry(*grid_->viewport(), more, itemMenu_->sizeHint(), PopupSide::above, {0.5, 0}).topLeft());
}

// Follows the model's flag in both directions. A second request while the box is open changes
// nothing, so there is one box at a time.
void LibraryView::showConfirmation(bool shown) {
    if (!shown) {
        if (confirmation_) confirmation_->close();
        return;
    }
    if (confirmation_) return;
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::NoIcon);
    box->setWindowTitle(Resources::text("clean_library"));
    // The title goes into markup, so it is escaped first to have characters such as & and < shown
    // as they are.
    box->setText(QStringLiteral("<b>%1</b>").arg(Resources::text("clean_library").toHtmlEscaped()));
    box->setInformativeText(Resources::text("clean_library_tips"));
    QPushButton* destroy = box->addButton(Resources::text("delete_all_filses"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(Resources::text("cancel"), QMessageBox::RejectRole);
    // Deleting is never the default: the focus, Return and Escape go to Cancel.
    destroy->setAutoDefault(false);
    box->setDefaultButton(cancel);
    // Closing the box without a click also counts as this button, so it never reads as a choice to
    // delete.
    box->setEscapeButton(cancel);
    box->setStyleSheet(QStringLiteral("QLabel { color: %1; }").arg(QD_Color::qd_white().name()));
    QPalette warning = destroy->palette();
    warning.setColor(QPalette::ButtonText, QD_Color::named("WarningText"));
    destroy->setPalette(warning);
    connect(box, &QMessageBox::finished, this, [this, box, destroy] {
        const bool clean = box->clickedButton() == destroy;
        // Cleared before the model's flag is lowered: that change can call
        // showConfirmation(false), which would otherwise close the finishing box again.
        confirmation_ = nullptr;
        if (clean) model_->cleanAll();
        model_->setShowCleanAllConfirmation(false);
    });
    alignTextWithButtons(*box);
    confirmation_ = box;
    // open returns at once, unlike exec, and the answer arrives through finished.
    box->open();
}

void LibraryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for example when a minimised window is
    // restored; the user's tab, order and list are kept then.
    if (event->spontaneous()) return;
    // The order is reset before chooseTab, which passes it on to load.
    sortType_ = SortType::date;
    sortDes_ = false;
    markSortRows();
    chooseTab(MediaType::all, false);
}

void LibraryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The menu closes while its item is still listed, so its showOp can be written back before the
    // list is emptied.
    if (itemMenu_) itemMenu_->close();
    model_->setMediaItems({});
}

void LibraryView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The grid's background is transparent, so this fill is what shows between the cells.
    painter.fillRect(rect(), QD_Color::qd_black_1());
}

}  // namespace velorin::ui
