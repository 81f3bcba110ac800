// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SelectPhoneCamView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include "home/PhoneListSlot.h"
#include "ui/pickers/BackButton.h"
#include "ui/pickers/OpenLink.h"
#include "ui/pickers/ClearScrollArea.h"
#include "ui/pickers/PickerDrawing.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// Shows the phones beside a setup guide and lets one be picked. The constructor builds the phone
// box and the guide, then ties three signals of the model to three methods: rebuildRows() refills
// the list, showForm() switches between the list and the not-found form, and showAndroidUsb() sets
// the notice under the guide. Coming on screen installs the model in the shared phone list slot
// and refreshes it. A click on a row selects its item and then closes the panel through the
// binding.
constexpr int kPhoneImage = 58;
constexpr int kStoreIcon = 24;
constexpr int kGuideWidth = 300;  // the guide's text column, between its 30-point paddings
constexpr int kBoxWidth = 334;    // the phone rows and their 27-point paddings

// The phone box's frame: a rounded outline around either form.
class OutlinedBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // With a width of 2 the stroke stays within the box's own rectangle, so the widget's edge
        // does not cut it.
        strokeRounded(painter, rect(), 12, 2, QD_Color::qd_black_3());
    }
};

// A phone row: picture, name over description; its look ignores the pointer.
QDButton::Painter phoneRowLabel(const PhoneCameraItem& item) {
    // A name that is a key of the string table shows that key's text.
    const QString name = Resources::text(item.cameraName.value_or(std::string()));
    const QString des = Resources::text(item.des);
    // Loaded once when the row is built and kept by the painter, so repainting does not fetch it
    // again. A changed picture therefore needs a new row.
    const QPixmap picture = Resources::asset(item.thumbnailUrl.value_or(std::string()), QSize(kPhoneImage, kPhoneImage));
    return [name, des, picture](QPainter& painter, const QRect& rect, bool, bool) {
        painter.drawPixmap(QPointF(8, (rect.height() - kPhoneImage) / 2.0), picture);
        const QFont nameFont = ui::font(TextStyle::title3, QFont::Bold);
        const QFont desFont = ui::font(TextStyle::body);
        const QFontMetricsF nameMetrics(nameFont), desMetrics(desFont);
        // The text starts right of the picture: 8 + 58 + 10 = 76.
        const qreal x = 8 + kPhoneImage + 10;
        const qreal spacing = 2;
        // Centres the two lines and their gap as one block: lines of 20 and 16 with a gap of 2 in
        // a row of 74 start at (74 - 38) / 2 = 18.
        const qreal top = (rect.height() - nameMetrics.height() - spacing - desMetrics.height()) / 2.0;
        painter.save();
        // Long text is cut off 8 points before the right edge, without an ellipsis. The clip is
        // restored before the outline is drawn, otherwise the frame would lose its left side and
        // its right end.
        painter.setClipRect(QRectF(x, 0, rect.width() - x - 8, rect.height()));
        drawLine(painter, {x, top}, name, nameFont, QD_Color::qd_white());
        drawLine(painter, {x, top + nameMetrics.height() + spacing}, des, desFont, QD_Color::qd_white());
        painter.restore();
        strokeRounded(painter, rect, 12, 2, QD_Color::qd_black_3());
    };
}

// A store button: icon, the download line over the store's name, on a
// rounded fill that lightens while hovered.
QDButton* storeButton(const char* icon, const char* nameKey, int verticalPadding, const char* urlKey, QWidget* parent) {
    const QString line = Resources::text("Downdload_From_AppStore");
    const QString name = Resources::text(nameKey);
    const QFont lineFont = ui::font(TextStyle::body);
    const QFont nameFont = ui::font(TextStyle::title3, QFont::Bold);
    const QFontMetricsF lineMetrics(lineFont), nameMetrics(nameFont);
    const QPixmap picture = Resources::asset(icon, QSize(kStoreIcon, kStoreIcon));
    // The longer of the two lines decides the button's width.
    const qreal textWidth = std::max(lineMetrics.horizontalAdvance(line), nameMetrics.horizontalAdvance(name));
    // The icon sets a lower bound: lines of 16 and 20 give 36, while two lines of 10 would still
    // give 24.
    const qreal contentHeight = std::max<qreal>(kStoreIcon, lineMetrics.height() + nameMetrics.height());
    // The action stays empty at first because it needs the pointer to the button, which exists
    // only once the constructor has returned; setAction() below supplies it.
    auto* button = new QDButton(
        {},
        [=](QPainter& painter, const QRect& rect, bool hovered, bool) {
            fillRounded(painter, rect, 8, hovered ? QD_Color::qd_black_3() : QD_Color::qd_black_2());
            const qreal top = verticalPadding;
            painter.drawPixmap(QPointF(8, top + (contentHeight - kStoreIcon) / 2.0), picture);
            const qreal x = 8 + kStoreIcon + 6;
            // Icon and text are each centred in the content height, so whichever is lower sits
            // midway beside the other.
            const qreal textTop = top + (contentHeight - lineMetrics.height() - nameMetrics.height()) / 2.0;
            drawLine(painter, {x, textTop}, line, lineFont, QD_Color::qd_white());
            drawLine(painter, {x, textTop + lineMetrics.height()}, name, nameFont, QD_Color::qd_white());
        },
        parent);
    // Adds up the same distances the painter uses, so the two must change together. A text of 80
    // gives 8 + 24 + 6 + 80 + 8 = 126; a content height of 36 with a padding of 4 gives 44.
    button->setFixedSize(qCeil(8 + kStoreIcon + 6 + textWidth + 8), qCeil(contentHeight + 2 * verticalPadding));
    button->setAccessibleName(name);
    // Only the pointer to the key is captured, not its characters, so the key must outlive the
    // button. The callers pass string literals, which do.
    button->setAction([urlKey, button] { openLocalizedUrl(urlKey, button); });
    return button;
}

// A guide step: the step's picture, its bottom on the text's first baseline
// moved down by `drop`, beside the wrapped text.
QWidget* guideStep(const QPixmap& picture, int drop, const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    const QFont body = ui::font(TextStyle::body);
    auto* image = imageLabel(picture, row);
    auto* words = textLabel(text, body, QD_Color::qd_white(), row);
    words->setWordWrap(true);
    // Where the picture's top must lie for its bottom to meet the lowered baseline. With an ascent
    // of 12 and a drop of 7, a picture 10 high starts at 9, while one 24 high would start at -5.
    // The device-independent size keeps a high-resolution picture from counting its extra pixels.
    const int imageTop = qRound(QFontMetricsF(body).ascent()) + drop - picture.deviceIndependentSize().toSize().height();
    // At most one side is pushed down: a positive value moves the picture, a negative one moves
    // the text by the same amount instead, since the picture cannot start above the row.
    image->setContentsMargins(0, std::max(0, imageTop), 0, 0);
    // The height is read before a layout has run, so it is the one imageLabel() left; the top
    // margin is added so that the picture is not squeezed.
    image->setFixedHeight(image->height() + std::max(0, imageTop));
    words->setContentsMargins(0, std::max(0, -imageTop), 0, 0);
    layout->addWidget(image, 0, Qt::AlignTop);
    layout->addWidget(words, 1, Qt::AlignTop);
    return row;
}

}  // namespace

SelectPhoneCamView::SelectPhoneCamView(PhoneCamViewModelRef phoneCamVM, Binding<bool> isPresented, QWidget* parent)
    : PickerPanel(parent), phoneCamVM_(std::move(phoneCamVM)), isPresented_(std::move(isPresented)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    auto* top = new QHBoxLayout;
    top->setContentsMargins(32, 0, 0, 0);
    back_ = ui::backButton([this] { isPresented_.set(false); }, this);
    top->addWidget(back_);
    top->addStretch(1);
    column->addLayout(top);
    column->addSpacing(29);
    auto* body = new QHBoxLayout;
    body->setContentsMargins(45, 0, 0, 16);
    body->setSpacing(0);
    body->addWidget(makePhoneBox(), 0, Qt::AlignTop);
    body->addWidget(makeGuide(), 0, Qt::AlignTop);
    body->addStretch(1);
    column->addLayout(body);
    column->addStretch(1);

    connect(phoneCamVM_.get(), &PhoneCamViewModel::showNoPhoneCamChanged, this, &SelectPhoneCamView::showForm);
    connect(phoneCamVM_.get(), &PhoneCamViewModel::phoneCamerasChanged, this, &SelectPhoneCamView::rebuildRows);
    connect(phoneCamVM_.get(), &PhoneCamViewModel::androidUsbFailureChanged, this,
            &SelectPhoneCamView::showAndroidUsb);
    // The signals connected above report later changes only, so each method runs once here to show
    // the model's present state.
    rebuildRows();
    showForm();
    showAndroidUsb();
}

// Makes the outlined box with both forms stacked in it, of which showForm() shows one. It also
// sets `forms_`, `notFound_`, `list_` and `rowsColumn_`, so it has to run before the first
// rebuildRows() and showForm().
QWidget* SelectPhoneCamView::makePhoneBox() {
    auto* box = new OutlinedBox(this);
    box->setFixedWidth(kBoxWidth);
    forms_ = new QStackedLayout(box);

    notFound_ = new QWidget(box);
    auto* notFoundColumn = new QVBoxLayout(notFound_);
    // The side paddings leave 334 - 160 = 174 points of the box for the wrapped text.
    notFoundColumn->setContentsMargins(80, 57, 80, 69);
    notFoundColumn->setSpacing(0);
    notFoundColumn->addWidget(imageLabel(Resources::asset("im_noiphone"), notFound_), 0, Qt::AlignHCenter);
    notFoundColumn->addSpacing(24);
    auto* notFoundText =
        textLabel(Resources::text("not_found_device"), ui::font(TextStyle::body), QD_Color::qd_white(), notFound_);
    notFoundText->setWordWrap(true);
    notFoundText->setAlignment(Qt::AlignHCenter);
    notFoundColumn->addWidget(notFoundText);
    forms_->addWidget(notFound_);

    list_ = new QWidget(box);
    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(0, 14, 0, 0);
    listColumn->setSpacing(8);
    listColumn->addWidget(textLabel(Resources::text("CPW_Select_Phone_Title"), ui::font(TextStyle::title2, QFont::Bold),
                                    QD_Color::qd_white(), list_),
                          0, Qt::AlignHCenter);
    rowsHolder_ = new QWidget;
    rowsColumn_ = new QVBoxLayout(rowsHolder_);
    rowsColumn_->setContentsMargins(27, 0, 27, 14);
    rowsColumn_->setSpacing(8);
    // The stretch goes in first and rebuildRows() inserts the rows ahead of it, so a short list
    // stays at the top instead of spreading out.
    rowsColumn_->addStretch(1);
    auto* scroll = clearScrollArea(rowsHolder_, Qt::ScrollBarAlwaysOff, list_);
    listColumn->addWidget(scroll, 1);
    forms_->addWidget(list_);
    // Both forms take the not-found form's height.
    box->setFixedHeight(notFound_->sizeHint().height());
    return box;
}

// Builds the right-hand column and sets the link, store button and notice members. The notice
// starts empty, and showAndroidUsb() relies on it being there.
QWidget* SelectPhoneCamView::makeGuide() {
    auto* guide = new QWidget(this);
    // The fixed width takes in both side paddings: 300 + 2 * 30 = 360.
    guide->setFixedWidth(kGuideWidth + 60);
    auto* column = new QVBoxLayout(guide);
    column->setContentsMargins(30, 0, 30, 0);
    column->setSpacing(8);
    auto* title = textLabel(Resources::text("CPW_Title_How_to"), ui::font(TextStyle::title, QFont::Bold),
                            QD_Color::qd_white(), guide);
    title->setWordWrap(true);
    column->addWidget(title);
    // The layout still puts its own spacing of 8 between the title and the first step, so the
    // spacer adds the missing 12 to make 20.
    column->addSpacing(20 - column->spacing());
    column->addWidget(guideStep(Resources::asset("ic_guide1"), 7, Resources::text("CPW_Setup_One"), guide));
    auto* stores = new QHBoxLayout;
    stores->setSpacing(8);
    appStore_ = storeButton("ic_appstore", "app_store", 4, "appstore_url", guide);
    // Both buttons have the same content height, so a padding of 8 instead of 4 makes this one 8
    // points higher; the row centres them on each other.
    googlePlay_ = storeButton("ic_googleplay", "google_store", 8, "velorin_google_play", guide);
    stores->addWidget(appStore_, 0, Qt::AlignVCenter);
    stores->addWidget(googlePlay_, 0, Qt::AlignVCenter);
    stores->addStretch(1);
    column->addLayout(stores);
    // As above, 8 from the spacer and 8 from the layout make a gap of 16.
    column->addSpacing(16 - column->spacing());
    column->addWidget(guideStep(Resources::asset("ic_guide1-1"), 8, Resources::text("CPW_Setup_Two_2"), guide));

    const QString linkText = Resources::text("CPW_Setup_Two_3");
    const QFont linkFont = ui::font(TextStyle::body);
    // The action reads `helpLink_` when it is clicked, by which time the assignment is done;
    // capturing the pointer's value here would take it too early.
    helpLink_ = new QDButton(
        [this] { openLocalizedUrl("velorin_open_debug_url", helpLink_); },
        [linkText, linkFont](QPainter& painter, const QRect&, bool hovered, bool) {
            // Works on a copy because the captured font is const inside the lambda. The underline
            // does not change the text's width, so the size measured below fits both looks.
            QFont f = linkFont;
            f.setUnderline(hovered);
            drawLine(painter, {0, 0}, linkText, f, QD_Color::qd_brand());
        },
        guide);
    const QFontMetricsF linkMetrics(linkFont);
    helpLink_->setFixedSize(qCeil(linkMetrics.horizontalAdvance(linkText)) + 1, qCeil(linkMetrics.height()));
    helpLink_->setCursor(Qt::PointingHandCursor);
    helpLink_->setAccessibleName(linkText);
    auto* linkRow = new QHBoxLayout;
    linkRow->setContentsMargins(32, 0, 0, 0);
    linkRow->addWidget(helpLink_);
    linkRow->addStretch(1);
    column->addLayout(linkRow);

    androidUsbNotice_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::named("WarningText"), guide);
    androidUsbNotice_->setObjectName(QStringLiteral("androidUsbNotice"));
    androidUsbNotice_->setWordWrap(true);
    // The gap of 8 that makes 16 with the layout's spacing is a margin of the notice, not a
    // spacer, so it disappears together with the hidden notice.
    androidUsbNotice_->setContentsMargins(0, 16 - column->spacing(), 0, 0);
    column->addWidget(androidUsbNotice_);
    column->addStretch(1);
    return guide;
}

// An empty failure text means there is nothing to report: the notice is cleared and hidden and
// takes no room in the guide. Otherwise the text becomes the argument of the translated sentence.
void SelectPhoneCamView::showAndroidUsb() {
    const std::string& failure = phoneCamVM_->androidUsbFailure();
    androidUsbNotice_->setText(failure.empty() ? QString()
                                               : Resources::format("android_usb_unavailable",
                                                                   {QString::fromStdString(failure)}));
    androidUsbNotice_->setVisible(!failure.empty());
}

// Goes by the model's flag alone and not by the number of rows, so a change of the list does not
// switch the form by itself.
void SelectPhoneCamView::showForm() {
    forms_->setCurrentWidget(phoneCamVM_->showNoPhoneCam() ? notFound_ : list_);
}

// Replaces all rows with new ones in the model's order, so pointers to earlier rows must not be
// kept across a change of the list.
void SelectPhoneCamView::rebuildRows() {
    for (auto* row : rows_) {
        // Hidden at once, as a hidden widget takes no room in the column, and deleted later
        // because the rebuild can start inside this row's own click. The layout lets go of the row
        // when it is destroyed.
        row->hide();
        row->deleteLater();
    }
    rows_.clear();
    int at = 0;
    for (const auto& item : phoneCamVM_->phoneCameras()) {
        auto* row = new QDButton(
            [this, item] {
                item->select();
                isPresented_.set(false);
            },
            phoneRowLabel(*item), rowsHolder_);
        row->setFixedSize(kRowWidth, kRowHeight);
        row->setAccessibleName(Resources::text(item->cameraName.value_or(std::string())));
        // Counting from 0 puts the new rows ahead of the stretch and of old rows that still await
        // deletion.
        rowsColumn_->insertWidget(at++, row, 0, Qt::AlignHCenter);
        rows_.push_back(row);
    }
}

void SelectPhoneCamView::showEvent(QShowEvent* event) {
    PickerPanel::showEvent(event);
    // A show from the window system, such as a restored window, neither installs the model again
    // nor refreshes it.
    if (event->spontaneous()) return;
    // This list follows the registry from now on; the phones it knows show at once.
    PhoneListSlot::shared().install(phoneCamVM_);
    phoneCamVM_->refresh();
}

}  // namespace velorin::ui
