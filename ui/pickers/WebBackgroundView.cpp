// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/WebBackgroundView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/pickers/PhotoGrid.h"
#include "ui/pickers/RemoteThumbnails.h"
#include "ui/widgets/EscapeCloses.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/NSFTextField.h"
#include "ui/widgets/QDButton.h"
#include "ui/widgets/SetupNotice.h"

namespace velorin::ui {
namespace {

// Lays out the category column, the search bar and the photo grid, and ties them to one model.
// Category clicks and Return in the search field go to the model; its signals come back to
// repaint, to refill the grid or to swap it for the notice. Scrolling, resizing, new items and
// query changes all end in followViewport(), which tells the grid what part of it is visible. The
// first query starts in showEvent(), not in the constructor.
constexpr int kWebButtonWidth = 146;  // the 120-wide highlight, 26 in from the leading edge
constexpr int kHighlightInset = 26;
constexpr int kIconInset = 34;
constexpr int kIconSize = 16;
constexpr int kPhotoAreaWidth = 560;
constexpr int kSideInset = 6;

// The search bar's rounded qd_black background.
class SearchBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(shape, QD_Color::qd_black());
    }
};

// The callbacks hold the category weakly, so a click, paint or hover change after the item has
// gone does nothing. The model is held by reference and must outlive any click.
QDButton* categoryButton(const CategoryBackgroundItemRef& category, WebBackgroundViewModel& model, QWidget* parent) {
    std::weak_ptr<CategoryBackgroundItem> weak = category;
    auto* button = new QDButton(
        [&model, weak] {
            if (auto c = weak.lock()) model.selectCategory(c);
        },
        [weak](QPainter& p, const QRect& rect, bool hovered, bool) {
            const auto c = weak.lock();
            if (!c) return;
            p.setRenderHint(QPainter::Antialiasing);
            // The highlight follows the item's flags, the ink below the button's own hover: a
            // selected category without the pointer on it has the highlight but keeps the dimmer
            // ink.
            if (c->selected() || c->hover()) {
                QPainterPath shape;
                shape.addRoundedRect(QRectF(rect.left() + kHighlightInset, rect.top(), 120, 32), 4, 4);
                p.fillPath(shape, QD_Color::qd_black());
            }
            const QColor ink = hovered ? QD_Color::qd_white() : QD_Color::qd_white_1();
            const QPixmap icon =
                Resources::tinted(c->thumbnailUrl.value_or(""), ink, QSize(kIconSize, kIconSize), p.device()->devicePixelRatioF());
            const int y = rect.top() + (rect.height() - kIconSize) / 2;
            if (!icon.isNull()) p.drawPixmap(QRect(rect.left() + kIconInset, y, kIconSize, kIconSize), icon);
            p.setPen(ink);
            p.setFont(ui::font(TextStyle::body));
            // With the button's left edge at 0 the text starts at 34 + 16 + 8 = 58, which leaves
            // 87 of the 146 for the name.
            const int textLeft = rect.left() + kIconInset + kIconSize + 8;
            p.drawText(QRect(textLeft, rect.top(), rect.right() - textLeft, rect.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       QString::fromStdString(c->category.value_or("")));
        },
        parent);
    button->setFixedSize(kWebButtonWidth, 32);
    button->setOnStateChange([weak](bool hovered, bool) {
        if (auto c = weak.lock()) c->setHover(hovered);
    });
    return button;
}

}  // namespace

// The model and the thumbnails are made first because the category buttons and the grid take
// references to them.
WebBackgroundView::WebBackgroundView(QWidget* parent)
    : QWidget(parent), model_(new WebBackgroundViewModel(this)), thumbnails_(new RemoteThumbnails({}, this)) {
    setMinimumHeight(kMinimumHeight);
    fillBackground(this, QD_Color::qd_black_1());
    closeWindowOnEscape(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(makeCategoryColumn());
    auto* photos = new QVBoxLayout;
    photos->setContentsMargins(0, 0, 0, 0);
    photos->setSpacing(0);
    photos->addWidget(makeSearchBar(), 0, Qt::AlignLeft);
    // Made without a parent: the inset's layout adopts it, and the scroll area in turn takes the
    // inset.
    grid_ = new PhotoGrid(*model_, *thumbnails_);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Kept on so that the viewport's width does not change with the number of photos.
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The scroll bar stands beside the photo area, not over its last column.
    scroll_->setFixedWidth(kPhotoAreaWidth + scroll_->verticalScrollBar()->sizeHint().width());
    auto* inset = new QWidget;
    auto* insetLayout = new QVBoxLayout(inset);
    insetLayout->setContentsMargins(kSideInset, 0, kSideInset, 0);
    insetLayout->addWidget(grid_, 0, Qt::AlignTop | Qt::AlignHCenter);
    insetLayout->addStretch(1);
    scroll_->setWidget(inset);
    scroll_->setWidgetResizable(true);
    scroll_->viewport()->setAutoFillBackground(false);
    photos->addWidget(scroll_, 1);
    notice_ = new SetupNotice(this);
    // The fixed width set above has already resized the scroll area, so width() is right before
    // any layout has run. With the same width and stretch, the notice takes the place of the
    // photos without moving the search bar.
    notice_->setFixedWidth(scroll_->width());
    notice_->hide();
    photos->addWidget(notice_, 1);
    body->addLayout(photos);
    body->addStretch(1);
    root->addLayout(body, 1);

    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { followViewport(); });
    // The range can change while the value stays, as when photos are added below the visible part,
    // so valueChanged alone would not do.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { followViewport(); });
    connect(model_, &WebBackgroundViewModel::changed, this, [this] {
        for (auto* b : categories_) b->update();
        grid_->update();
    });
    // The grid takes in the new items first, so that the viewport is then applied to them and not
    // to the old ones.
    connect(model_, &WebBackgroundViewModel::bgItemsChanged, this, [this] {
        grid_->refresh();
        followViewport();
    });
    // A query can start or end without any scrolling; the grid is given its viewport again so that
    // a last photo already in view is considered anew.
    connect(model_, &WebBackgroundViewModel::queringChanged, this, [this] { followViewport(); });
    connect(model_, &WebBackgroundViewModel::serviceFaultChanged, this, &WebBackgroundView::showServiceFault);
}

// With no fault both texts stay empty and still go to the notice, so clearing a fault takes the
// same path as raising one. The scroll area is shown exactly when showTexts() returns false.
void WebBackgroundView::showServiceFault() {
    QString title, body;
    switch (model_->serviceFault()) {
    case PhotoServiceFault::none:
        break;
    case PhotoServiceFault::noKey:
        title = Resources::text("photo_service_no_key_title");
        body = Resources::text("photo_service_no_key_body");
        break;
    case PhotoServiceFault::keyNotPlain:
        title = Resources::text("photo_service_bad_key_title");
        body = Resources::text("photo_service_bad_key_body");
        break;
    case PhotoServiceFault::addressRefused:
        title = Resources::text("photo_service_refused_title");
        body = Resources::text("photo_service_refused_body");
        break;
    }
    scroll_->setVisible(!notice_->showTexts(title, body));
}

// The members, categories_ among them, are destroyed before the base class deletes the child
// widgets, while connections to this object would still be live. Cutting them here keeps a late
// model signal from running a lambda over dead members.
WebBackgroundView::~WebBackgroundView() {
    // The buttons still drop their hover as the window goes; nothing here may redraw then.
    disconnect(model_, nullptr, this, nullptr);
}

// The buttons are made once, in the order of the model's items at construction; categories_ keeps
// them for repainting, while the column owns them.
QWidget* WebBackgroundView::makeCategoryColumn() {
    auto* column = new QWidget(this);
    column->setFixedWidth(kCategoryWidth);
    auto* layout = new QVBoxLayout(column);
    // Level with the search bar beside it.
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(20);
    for (const auto& category : model_->categoryItems()) {
        auto* button = categoryButton(category, *model_, column);
        categories_.push_back(button);
        layout->addWidget(button, 0, Qt::AlignLeft);
    }
    layout->addStretch(1);
    return column;
}

QWidget* WebBackgroundView::makeSearchBar() {
    auto* holder = new QWidget(this);
    auto* outer = new QHBoxLayout(holder);
    outer->setContentsMargins(kSideInset, kSideInset, kSideInset, kSideInset);
    auto* bar = new SearchBar(holder);
    bar->setFixedSize(539, 30);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 6, 0);
    row->setSpacing(6);
    row->addWidget(imageLabel(Resources::tinted("magnifyingglass", QD_Color::qd_white_1(), QSize(14, 14)), bar));
    search_ = new NSFTextField(bar);
    search_->setBordered(false);
    search_->setDrawsBackground(false);
    search_->setTextColor(QD_Color::qd_white());
    search_->setFont(ui::font(TextStyle::body));
    search_->setPlaceholderText(Resources::text("search_tip"));
    row->addWidget(search_, 1);
    connect(search_, &QLineEdit::returnPressed, this, [this] { model_->searchText(search_->text()); });
    outer->addWidget(bar);
    return holder;
}

// The scroll value serves directly as the grid's y because the grid sits at the top of the inset,
// which has no top margin. Scrolled by 300 in a viewport 500 high, the grid is told of rows 300 to
// 799. A top margin would have to be subtracted here.
void WebBackgroundView::followViewport() {
    const int top = scroll_->verticalScrollBar()->value();
    grid_->setViewport(QRect(0, top, grid_->width(), scroll_->viewport()->height()));
}

void WebBackgroundView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, as on return from minimising, and must
    // not append the first page again.
    if (event->spontaneous()) return;
    // search() takes no page, so it is set beforehand; otherwise a later showing would go on from
    // wherever paging had got to.
    model_->searchPage = 1;
    model_->search();
}

}  // namespace velorin::ui

namespace velorin::ui {

// A resize need not move the scroll bar: if the photos fit both before and after, its range stays
// 0 to 0 and neither signal comes, yet the visible height has changed.
void WebBackgroundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    followViewport();
}

}  // namespace velorin::ui
