// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/SettingView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/settings/FolderDialog.h"
#include "ui/settings/SettingPages.h"
#include "ui/widgets/EscapeCloses.h"
#include "ui/widgets/KeepNoticeLine.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

// Places a navigation column, a divider, the current page and a spacer in one row, with a notice
// line below. A click on an entry runs showPage(), which deletes the old page, builds the next
// through kPageMakers and repaints the entries. Pages are bound to the view's one model, so values
// loaded in showEvent() reach a page that already exists. The number of a Page value is the index
// into both kPageMakers and entries_.
constexpr int kViewSpacing = 8;
constexpr int kEntryHeight = 32;
constexpr int kHighlightWidth = 140;
constexpr int kEntryTextInset = 30;

// The page of each navigation entry, in the order of SettingView::Page.
using PageMaker = QWidget* (*)(SettingViewModel&, QWidget*);
// Page::general is 0 and so gives the shortcut page. A new page needs its maker at the matching
// position and room in entries_.
constexpr PageMaker kPageMakers[] = {&makeShortcutPage, &makeRecordPage, &makeSnapshotPage};

QFrame* divider(Qt::Orientation orientation, QWidget* parent) {
    // Only the thickness is fixed; the layout decides the length.
    auto* line = new QFrame(parent);
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    fillBackground(line, QD_Color::named("Divider"));
    return line;
}

}  // namespace

SettingView::SettingView(SettingViewModel::FolderChooser chooser, QWidget* parent)
    : QWidget(parent), settingVM_(new SettingViewModel(this)) {
    // An empty chooser is replaced here. window() is asked when the dialog opens, not now, because
    // the view may be placed in another window after construction.
    if (!chooser) chooser = [this](const std::string& shown) { return chooseFolderWithDialog(window(), shown); };
    settingVM_->setFolderChooser(std::move(chooser));
    setFixedWidth(kWidth);
    fillBackground(this, QD_Color::qd_black_1());
    closeWindowOnEscape(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kViewSpacing);

    mainRow_ = new QHBoxLayout;
    mainRow_->setSpacing(0);
    auto* navigation = new QWidget(this);
    navigation->setObjectName(QStringLiteral("navigation"));
    navigation->setFixedWidth(kNavigationWidth);
    auto* entries = new QVBoxLayout(navigation);
    entries->setContentsMargins(0, 16, 0, 0);
    entries->setSpacing(kViewSpacing);
    entries->addWidget(makeEntry(Page::general, "general"));
    entries->addWidget(makeEntry(Page::record, "record"));
    entries->addWidget(makeEntry(Page::snapshot, "snapshot"));
    entries->addStretch(1);
    mainRow_->addWidget(navigation);
    mainRow_->addWidget(divider(Qt::Vertical, this));
    mainRow_->addStretch(1);  // the page goes before this spacer
    column->addLayout(mainRow_, 1);
    // The window takes its first size from the page shown then; the row is
    // as tall as the tallest page, so each is whole at that size.
    int tallest = 0;
    // Each page is built only to be measured: the temporary unique_ptr deletes it at the end of
    // the statement, which also removes it from this view's children.
    for (PageMaker make : kPageMakers)
        tallest = std::max(tallest, std::unique_ptr<QWidget>(make(*settingVM_, this))->sizeHint().height());
    // Sets a minimum height for the row, which holds even while a shorter page is shown. The strut
    // is appended at the end, so the page's index of 2 is not shifted.
    mainRow_->addStrut(tallest);

    // A change the settings database could not take holds for this run only.
    keepNotice_ = new KeepNoticeLine(this);
    keepNotice_->setContentsMargins(kEntryTextInset, 0, kEntryTextInset, 16);
    column->addWidget(keepNotice_);
    keepNotice_->follow(settingVM_, &SettingViewModel::keepNotice, &SettingViewModel::keepNoticeChanged);
    // Must come after the navigation column and divider are in the row, since showPage() inserts
    // behind them by index.
    showPage(Page::general);
}

QDButton* SettingView::navigationEntry(Page page) const { return entries_[static_cast<int>(page)]; }

QDButton* SettingView::makeEntry(Page page, const char* key) {
    const QString title = Resources::text(key);
    // The title is copied when the entry is made, while page_ is read at each paint, so the
    // highlight follows the current page.
    auto* entry = new QDButton([this, page] { showPage(page); },
                               [this, page, title](QPainter& p, const QRect& r, bool hovered, bool) {
                                   if (page_ == page || hovered) {
                                       QPainterPath highlight;
                                       // Centres the highlight: (172 - 140) / 2 leaves 16 on
                                       // either side, so the text at 30 starts 14 inside it.
                                       const QRectF box((r.width() - kHighlightWidth) / 2.0, 0, kHighlightWidth,
                                                        kEntryHeight);
                                       highlight.addRoundedRect(box, 4, 4);
                                       p.fillPath(highlight, QD_Color::qd_black_2());
                                   }
                                   p.setFont(ui::font(TextStyle::body));
                                   // The text brightens on hover only; the chosen entry is marked
                                   // by its highlight alone.
                                   p.setPen(hovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
                                   p.drawText(r.adjusted(kEntryTextInset, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                                              title);
                               });
    entry->setObjectName(QString::fromLatin1(key));
    entry->setFixedSize(kNavigationWidth, kEntryHeight);
    entries_[static_cast<int>(page)] = entry;
    return entry;
}

// Choosing the page already shown rebuilds it as well. The old page is deleted at once, so a
// control on it must not call this from its own signal handler.
void SettingView::showPage(Page page) {
    page_ = page;
    if (pageWidget_) {
        mainRow_->removeWidget(pageWidget_);
        delete pageWidget_;
    }
    pageWidget_ = kPageMakers[static_cast<int>(page)](*settingVM_, this);
    // After the navigation column and its divider, before the spacer.
    mainRow_->insertWidget(2, pageWidget_, 1);
    // Repaints the entry that lost the highlight along with the one that gained it. A slot is null
    // until makeEntry() has filled it.
    for (auto* entry : entries_)
        if (entry) entry->update();
}

void SettingView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored; those do not reload the model.
    if (!event->spontaneous()) settingVM_->load();
}

}  // namespace velorin::ui
