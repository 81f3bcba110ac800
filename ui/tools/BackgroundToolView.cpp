// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/BackgroundToolView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainterPath>
#include <QShowEvent>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/base/TextStyle.h"
#include "ui/tools/BackgroundRefusalText.h"
#include "ui/tools/CellPictures.h"
#include "ui/tools/DialogFileChooser.h"
#include "ui/tools/HexColour.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/OutsidePressRelay.h"
#include "ui/widgets/PopupPlacement.h"

namespace velorin::ui {

namespace {

QLabel* header(const char* key, QWidget* parent) {
    return textLabel(Resources::text(key), ui::font(TextStyle::body), QD_Color::qd_white_1(), parent);
}

}  // namespace

// The add menu: a popup of six entries above the add button. An entry closes
// it before it acts, as a menu's item does; a click outside closes it too and
// goes on to what it landed on, unless it is the add button's.
class BackgroundToolView::AddMenu : public QWidget {
public:
    // Qt::Popup makes this a window of its own, while the parent still owns it and deletes it with
    // the view.
    explicit AddMenu(BackgroundToolView* view) : QWidget(view, Qt::Popup), view_(view) {
        // Its own backdrop: qd_black_2 at 0.3 over the dark popover material,
        // which is qd_black_2 itself, out to the popup's edges.
        fillBackground(this, QD_Color::qd_black_2());
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 8, 16, 8);
        column->setSpacing(6);
        const QFont body = ui::font(TextStyle::body);
        for (const auto& entry : menuEntries()) {
            const QString text = Resources::text(entry.key);
            // A copy for the click handler, which outlives this loop; it holds only pointers to
            // string literals, so it stays valid.
            const MenuEntry which = entry;
            auto* button = new QDButton(
                [this, which] {
                    // Hiding runs hideEvent, so the view's flag is already back to false when the
                    // file chooser or the route opens.
                    hide();
                    // An entry without a route is the local file import.
                    if (which.route)
                        view_->openURL_(QString::fromLatin1(which.route));
                    else
                        view_->bgToolVM_->openImportPanel();
                },
                [text, which, body](QPainter& painter, const QRect& rect, bool hovered, bool) {
                    const QColor colour = hovered ? QD_Color::qd_white() : QD_Color::qd_white_1();
                    const QPixmap icon = Resources::tinted(which.icon, colour);
                    const QSizeF iconSize = icon.deviceIndependentSize();
                    painter.drawPixmap(QPointF(0, (rect.height() - iconSize.height()) / 2), icon);
                    painter.setFont(body);
                    painter.setPen(colour);
                    // The text starts 8 after the icon, the same gap that the button's fixed width
                    // below allows for.
                    painter.drawText(rect.adjusted(int(iconSize.width()) + 8, 0, 0, 0),
                                     Qt::AlignVCenter | Qt::AlignLeft, text);
                },
                this);
            const QSize iconSize = Resources::asset(entry.icon).deviceIndependentSize().toSize();
            const QSize textSize = QFontMetrics(body).size(Qt::TextSingleLine, text);
            // Sized from the same icon, gap and font as the painter uses, with 2 to spare in width
            // and 4 in height. An icon of 20 by 20 and a text of 90 by 17 give a button of 120 by
            // 24.
            button->setFixedSize(iconSize.width() + 8 + textSize.width() + 2,
                                 std::max(iconSize.height(), textSize.height()) + 4);
            // Kept in the order of menuEntries(), so an index means the same entry in both.
            buttons_.push_back(button);
            column->addWidget(button, 0, Qt::AlignLeft);
        }
    }
    QDButton* button(int index) const { return index >= 0 && index < int(buttons_.size()) ? buttons_[index] : nullptr; }

    // Above the add button, centred on its top edge.
    void popUp(QWidget* anchor) {
        // The size has to be settled first, because the popup's place is worked out from size().
        adjustSize();
        setGeometry(popupGeometry(*anchor, anchor->rect(), size(), PopupSide::above, {0.5, 0}));
        show();
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // The press has to be marked before the base class sees it, since QWidget closes a popup
        // on a press outside it. Without the mark, the press that closes the menu could reach the
        // add button and open it again.
        OutsidePressRelay::markAnchorPress(*this, *event, OutsidePressRelay::globalArea(view_->addButton_));
        QWidget::mousePressEvent(event);
    }
    // However the menu was closed, the view's flag follows it here. When the view itself is hiding
    // the menu, the flag is already false and the call returns at once.
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        view_->setShowMoreBackground(false);
    }

private:
    BackgroundToolView* view_;
    std::vector<QDButton*> buttons_;
};

// Built on the first call and shared from then on. The order is that of the menu from top to
// bottom, and it is also the index that menuButton() takes.
const std::vector<BackgroundToolView::MenuEntry>& BackgroundToolView::menuEntries() {
    static const std::vector<MenuEntry> entries{
        {"local_media", "ic_bg_file_normal", nullptr},
        {"online_background", "ic_bg_library_normal", "Velorin://webbg"},
        {"Background_Youtube", "ic_bg_youtube_normal", "Velorin://youtubeview"},
        {"Background_Onlie_Video", "ic_onlinevideo", "Velorin://onlinevideoview"},
        {"Background_App_Screen", "ic_sharewindows", "Velorin://appscreenview"},
        {"add_webbrowser_title", "ic_bg_web_normal", "Velorin://webbrowserbackgroundview"},
    };
    return entries;
}

// The order matters: the chooser is settled, the widgets are made, the model's signals are
// connected, and only then are both grids filled. The signals report later changes only, so the
// two rebuild calls at the end bring in what the model already holds. The model is kept as a plain
// pointer, used again on show, hide and click, so it has to outlive the panel.
BackgroundToolView::BackgroundToolView(BackgroundToolViewModel* bgToolVM, QWidget* parent, OpenURL openURL)
    : QWidget(parent),
      bgToolVM_(bgToolVM),
      openURL_(openURL ? std::move(openURL) : [](const QString& route) { Router::shared().open(route); }),
      thumbnails_(ThumbnailLoader::Options{QSize(88, 52), 2.0}) {
    // The desktop's file dialog, unless the model was given a chooser.
    if (!bgToolVM_->fileChooser()) bgToolVM_->setFileChooser(std::make_shared<DialogFileChooser>(this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(6);

    auto* title = header("Tool_Background_Title", this);
    title->setContentsMargins(12, 16, 0, 8);
    column->addWidget(title);

    const GridScroll scrolling = makeGridScroll(this);
    QWidget* content = scrolling.content;
    QVBoxLayout* inner = scrolling.inner;
    toolGrid_ = new CellGrid(
        QSize(92, 56),
        [this](QPainter& p, int i, const QRectF& cell, const CellGrid::CellState& s) { paintTool(p, i, cell, s); },
        content);
    // The grid speaks in indices, and toolCells_ turns them back into items; an index past the end
    // is ignored.
    toolGrid_->setClicked([this](int index, CellGrid::Part) {
        if (index < int(toolCells_.size())) bgToolVM_->toolItemTapped(toolCells_[index]);
    });
    inner->addWidget(toolGrid_);
    auto* second = header("Tool_Background_Title_Two", content);
    second->setContentsMargins(12, 0, 0, 0);
    inner->addWidget(second);
    backgroundGrid_ = new CellGrid(
        QSize(92, 56),
        [this](QPainter& p, int i, const QRectF& cell, const CellGrid::CellState& s) {
            paintBackground(p, i, cell, s);
        },
        content);
    // The same function places the mark for clicks and for painting, so what is drawn and what can
    // be clicked cannot drift apart.
    backgroundGrid_->setInnerPart([this](int index, const QRectF& cell) { return closeMark(index, cell); });
    // The hover is stored in the item itself, where closeMark reads it; without this no close mark
    // would ever appear through the pointer.
    backgroundGrid_->setHovered([this](int index, bool inside) {
        if (index < int(backgroundCells_.size())) backgroundCells_[index]->setHovered(inside);
    });
    backgroundGrid_->setClicked([this](int index, CellGrid::Part part) {
        if (index >= int(backgroundCells_.size())) return;
        // A copy and not a reference into the vector: deleting or selecting may make the model
        // announce a new list, and rebuildBackgrounds then clears backgroundCells_ while this
        // handler is still running.
        const BackgroundItemRef item = backgroundCells_[index];
        // The inner part is the close mark; a click anywhere else in the cell selects the
        // background.
        if (part == CellGrid::Part::inner)
            bgToolVM_->deleteBackground(item);
        else
            bgToolVM_->selectBackground(item);
    });
    inner->addWidget(backgroundGrid_);
    inner->addStretch(1);
    column->addWidget(scrolling.scroll, 1);

    // The add button: a gradient label with the icon and its text.
    const QString addText = Resources::text("Background_Library_AddBackground");
    // The button is a toggle, driven by the flag and not by whether the menu exists, as the menu
    // is kept after it closes.
    addButton_ =
        new QDButton([this] { setShowMoreBackground(!showMoreBackground_); },
                     [addText](QPainter& painter, const QRect& rect, bool hovered, bool) {
                         QLinearGradient gradient(rect.topLeft(), rect.topRight());
                         gradient.setColorAt(0, hexColour(hovered ? "B433FF" : "00B6FB"));
                         gradient.setColorAt(1, hexColour(hovered ? "F641FF" : "68166C"));
                         QPainterPath path;
                         path.addRoundedRect(QRectF(rect), 4, 4);
                         painter.fillPath(path, gradient);
                         const QFont font = ui::font(TextStyle::body);
                         const int textWidth = QFontMetrics(font).horizontalAdvance(addText);
                         // The icon of 16, a gap of 6 and the text are centred as one block. With
                         // a text 100 wide the block is 122, so in the button's 202 it starts at
                         // 40 and the text at 62.
                         const int width = 16 + 6 + textWidth;
                         const int left = (rect.width() - width) / 2;
                         painter.drawPixmap(QRect(left, (rect.height() - 16) / 2, 16, 16),
                                            Resources::tinted("ic_scenes_add", QD_Color::qd_white(), {16, 16}));
                         painter.setFont(font);
                         painter.setPen(QD_Color::qd_white());
                         painter.drawText(QRect(left + 22, 0, textWidth + 2, rect.height()),
                                          Qt::AlignVCenter | Qt::AlignLeft, addText);
                     },
                     this);
    addButton_->setFixedSize(202, 37);
    column->addWidget(addButton_, 0, Qt::AlignHCenter);

    // The two list signals rebuild a whole grid; the two item signals below repaint single cells.
    connect(bgToolVM_, &BackgroundToolViewModel::bgToolItemsChanged, this, &BackgroundToolView::rebuildTools);
    connect(bgToolVM_, &BackgroundToolViewModel::bgItemsChanged, this, &BackgroundToolView::rebuildBackgrounds);
    // Items are matched by identity. One without a thumbnail has no cell, so its change finds
    // nothing and repaints nothing.
    connect(bgToolVM_, &BackgroundToolViewModel::toolItemChanged, this, [this](BackgroundToolItem* item) {
        for (std::size_t i = 0; i < toolCells_.size(); ++i)
            if (toolCells_[i].get() == item) toolGrid_->updateCell(int(i));
    });
    connect(bgToolVM_, &BackgroundToolViewModel::backgroundItemChanged, this, [this](BackgroundItem* item) {
        for (std::size_t i = 0; i < backgroundCells_.size(); ++i)
            if (backgroundCells_[i].get() == item) backgroundGrid_->updateCell(int(i));
    });
    connect(&thumbnails_, &ThumbnailLoader::pictureReady, this, &BackgroundToolView::pictureArrived);
    connect(bgToolVM_, &BackgroundToolViewModel::importRefused, this, &BackgroundToolView::showRefusal);
    rebuildTools();
    rebuildBackgrounds();
}

BackgroundToolView::~BackgroundToolView() = default;

// refusalBox_ is a QPointer, so it turns null by itself when the closed box is deleted, and the
// next refusal makes a new one. While a box is open only its text changes.
void BackgroundToolView::showRefusal(const std::string& path, const BackgroundRefusal& refusal) {
    if (!refusalBox_) {
        refusalBox_ = new QMessageBox(QMessageBox::Warning, Resources::text("background_refused_title"), QString(),
                                      QMessageBox::Ok, window());
        refusalBox_->setObjectName(QStringLiteral("backgroundRefusal"));
        // The text contains a file name; as plain text, a name with markup in it is shown as it is
        // written and not rendered.
        refusalBox_->setTextFormat(Qt::PlainText);
        // The window stays usable while the box is open, which is why a second refusal can arrive
        // before the first is dismissed.
        refusalBox_->setWindowModality(Qt::NonModal);
        refusalBox_->setAttribute(Qt::WA_DeleteOnClose);
    }
    refusalBox_->setText(backgroundRefusalText(path, refusal));
    refusalBox_->show();
    // A box that was already open may lie behind other windows, and show() alone would not bring
    // it forward.
    refusalBox_->raise();
}

// Defined here because the header only declares AddMenu, and turning its pointer into a QWidget
// pointer needs the full class.
QWidget* BackgroundToolView::menu() const { return menu_; }

// Null until the menu has been opened once, and for an index outside the entries.
QDButton* BackgroundToolView::menuButton(int index) const { return menu_ ? menu_->button(index) : nullptr; }

// Items without a thumbnail are left out, which is what lets paintTool read thumbnailUrl without a
// check. Cell indices are therefore positions in toolCells_, not in the model's list.
void BackgroundToolView::rebuildTools() {
    toolCells_.clear();
    for (const auto& item : bgToolVM_->bgToolItems())
        if (item->thumbnailUrl) toolCells_.push_back(item);
    toolGrid_->setCount(int(toolCells_.size()));
}

// Fills two vectors in step: the skip comes before both additions, so index i names the same
// background in each. The grid's count is set last, when both are complete.
void BackgroundToolView::rebuildBackgrounds() {
    backgroundCells_.clear();
    backgroundPaths_.clear();
    for (const auto& item : bgToolVM_->bgItems()) {
        if (!item->thumbnailUrl) continue;
        backgroundCells_.push_back(item);
        // Looked up once here: a built-in's path costs file checks, too many
        // for every paint and every arriving thumbnail.
        backgroundPaths_.push_back(picturePath(*item));
    }
    thumbnails_.refresh();
    backgroundGrid_->setCount(int(backgroundCells_.size()));
}

// For the person's own picture the stored value is already a file path; for a built-in it is a
// resource name that still has to be resolved. An empty result means there is nothing to load.
QString BackgroundToolView::picturePath(const BackgroundItem& item) const {
    if (!item.thumbnailUrl) return {};
    return item.local ? QString::fromStdString(*item.thumbnailUrl) : Resources::assetPath(*item.thumbnailUrl);
}

void BackgroundToolView::pictureArrived(const QString& path) {
    // The search goes on after a match, since more than one cell may show the same path.
    for (std::size_t i = 0; i < backgroundPaths_.size(); ++i)
        if (backgroundPaths_[i] == path) backgroundGrid_->updateCell(int(i));
}

void BackgroundToolView::paintTool(QPainter& painter, int index, const QRectF& cell, const CellGrid::CellState& state) {
    const auto& item = *toolCells_[index];
    const QPointF centre = cell.center();
    // The frame marks the selected tool or the one under the pointer, but a tool whose removeType
    // is orignal gets none in either case.
    const bool framed = item.removeType != RemoveToolType::orignal && (item.selected() || state.hovered);
    drawSelectionFrame(painter, centre, framed ? 1 : 0);
    drawFittedPicture(painter, centre, Resources::asset(*item.thumbnailUrl, kPictureSize.toSize()));
    if (item.title) {
        painter.setFont(ui::font(TextStyle::body));
        painter.setPen(state.hovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
        painter.drawText(centredRect(centre, kPictureSize), Qt::AlignCenter, Resources::text(*item.title));
    }
}

std::optional<QRectF> BackgroundToolView::closeMark(int index, const QRectF& cell) const {
    if (index >= int(backgroundCells_.size())) return std::nullopt;
    const auto& item = *backgroundCells_[index];
    // Only a local picture under the pointer shows it; hidden, it takes no click.
    if (!item.local || !item.hovered()) return std::nullopt;
    // The mark is 16 square, its centre 32 right of and 14 above the cell's. In a cell of 92 by 56
    // the centre is (46, 28), so the mark runs from (70, 6) to (86, 22).
    return centredRect(cell.center() + QPointF(32, -14), {16, 16});
}

void BackgroundToolView::paintBackground(QPainter& painter, int index, const QRectF& cell,
                                         const CellGrid::CellState& state) {
    const auto& item = *backgroundCells_[index];
    const QPointF centre = cell.center();
    drawSelectionFrame(painter, centre, item.selected() || state.hovered ? 1 : 0);
    // Read from the vector filled by rebuildBackgrounds, so painting does no path lookup.
    const QString& path = backgroundPaths_[index];
    if (path.isEmpty()) {
        // A built-in name without a picture: an empty cell that still works.
    } else {
        drawCellPicture(painter, centre, thumbnails_.picture(path));
    }
    // Drawn after the picture so that it lies on top; the cell's hover shows the mark, and
    // innerHovered only brightens it.
    if (const auto mark = closeMark(index, cell)) {
        QPainterPath clip;
        clip.addRoundedRect(*mark, 4, 4);
        painter.fillPath(clip, state.innerHovered ? QD_Color::qd_black_3() : QD_Color::qd_black_2());
        const QPixmap icon =
            Resources::tinted("ic_close", state.innerHovered ? QD_Color::qd_white() : QD_Color::qd_white_1());
        painter.drawPixmap(centredRect(mark->center(), icon.deviceIndependentSize()).topLeft(), icon);
    }
}

// The one place where the flag changes. Hiding the menu leads back here through its hideEvent, and
// the early return, together with setting the flag before anything else, ends that round trip.
void BackgroundToolView::setShowMoreBackground(bool show) {
    if (showMoreBackground_ == show) return;
    showMoreBackground_ = show;
    if (show) {
        // Made on first use and then kept, hidden, for the next opening.
        if (!menu_) menu_ = new AddMenu(this);
        menu_->popUp(addButton_);
    } else if (menu_ && menu_->isVisible()) {
        menu_->hide();
    }
}

void BackgroundToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Only a show made by the application counts as the panel appearing, and hideEvent
    // applies the same test so that appear and disappear stay paired.
    if (!event->spontaneous()) bgToolVM_->appear();
}

void BackgroundToolView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous()) return;
    // The menu is a window of its own and is not hidden along with its parent as an ordinary child
    // is, so it has to be closed here.
    setShowMoreBackground(false);
    bgToolVM_->disappear();
}

}  // namespace velorin::ui
