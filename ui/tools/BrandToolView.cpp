// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/BrandToolView.h"

#include <QHBoxLayout>
#include <QPainterPath>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cstdio>

#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/tools/BackgroundRefusalText.h"
#include "ui/tools/CellPictures.h"
#include "ui/tools/DialogFileChooser.h"
#include "ui/tools/GradientValueSlider.h"
#include "ui/tools/IntValueSlider.h"
#include "ui/widgets/KeepNoticeLine.h"
#include "ui/widgets/Labels.h"

namespace velorin::ui {

namespace {

// The common width of the import button, the image box and the message lines below them; the
// remove mark's place is worked out from it too.
constexpr int kBoxWidth = 184;

QLabel* whiteText(const QString& text, QWidget* parent) {
    return textLabel(text, ui::font(TextStyle::body), QD_Color::qd_white_1(), parent);
}

// A row of a label, a spacer and a value, the value 8 in from the trailing side.
QHBoxLayout* valueRow(QLabel* label, QLabel* value) {
    // Made without a parent; it gets its owner when the caller adds it to the column.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 8, 0);
    row->addWidget(label);
    row->addStretch(1);
    row->addWidget(value);
    return row;
}

}  // namespace

// The box under the import button: the watermark pictures while there is no
// usable image, else the image's thumbnail, and the remove mark in its
// top-right corner.
class BrandToolView::ImageBox : public QWidget {
public:
    explicit ImageBox(BrandToolView* view) : QWidget(view), view_(view) { setFixedSize(kBoxWidth, 62); }

protected:
    // Paints in layers: the watermark backdrop is always drawn, then either the empty-box picture
    // or the logo's thumbnail goes over it. The state is read from the model on each paint, so
    // callers only need to call update().
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPointF centre = QRectF(rect()).center();
        auto drawCentred = [&](const QPixmap& picture) {
            // A picture that could not be found is skipped, leaving the rest of the box as it is.
            if (!picture.isNull())
                painter.drawPixmap(centredRect(centre, picture.deviceIndependentSize()).topLeft(), picture);
        };
        drawCentred(Resources::asset("im_brand_watermark"));
        const auto& path = view_->brandVM_->brandFilePath();
        // A stored logo that is gone or damaged has nothing to show: the
        // box looks as with none, and the panel says why.
        if (!path || view_->brandVM_->storedLogoFailure()) {
            drawCentred(Resources::asset("im_watermark"));
            return;
        }
        // The whole logo, however wide: a cut one would not show what is drawn.
        drawFittedCellPicture(painter, centre, view_->thumbnails_.picture(QString::fromStdString(*path)));
    }

private:
    BrandToolView* view_;
};

// One decimal place, rounded: 2 reads "2.0" and 0.75 reads "0.8".
QString BrandToolView::zoomText(float factor) {
    char text[32];
    // The buffer's size bounds the write, so an overlong number would be cut short but still
    // terminated.
    std::snprintf(text, sizeof text, "%.1f", double(factor));
    // snprintf follows the C locale's decimal point, which the application never changes.
    return QString::fromLatin1(text);
}

// Builds the column from top to bottom, then connects the model's signals, then sets the first
// state by hand, because the signals report later changes only. Labels made with empty text here
// are filled by refreshValues and showFailure at the end. The model is kept as a plain pointer
// that the handlers and painters go on using, so it has to outlive the panel.
BrandToolView::BrandToolView(BrandToolViewModel* brandVM, bool addHover, ClosedRange<int64_t> bounds, QWidget* parent)
    : QWidget(parent),
      brandVM_(brandVM),
      addHover_(addHover),
      thumbnails_(ThumbnailLoader::Options{.size = QSize(88, 52), .devicePixelRatio = 2.0, .whole = true}) {
    // The desktop's file dialog, unless the model was given a chooser.
    if (!brandVM_->fileChooser()) brandVM_->setFileChooser(std::make_shared<DialogFileChooser>(this));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 0, 8, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // Title and switch.
    auto* title = new QHBoxLayout;
    title->setContentsMargins(0, 16, 8, 18);
    title->addWidget(whiteText(Resources::text("brand"), this));
    title->addStretch(1);
    switch_ = new ToggleSwitch(this);
    switch_->setChecked(brandVM_->brandOpened());
    // The clicked signal comes from the person and not from setChecked, so redrawing the switch
    // cannot write to the model. The new value is the opposite of the model's own, not whatever
    // the switch shows.
    connect(switch_, &QAbstractButton::clicked, this, [this] { brandVM_->setBrandOpened(!brandVM_->brandOpened()); });
    title->addWidget(switch_);
    column->addLayout(title);

    // The import button: cloud and text over qd_black_2, a dashed border.
    const QString describe = Resources::text("brand_des");
    import_ = new QDButton(
        [this] { brandVM_->importImage(); },
        [this, describe](QPainter& painter, const QRect& rect, bool, bool) {
            painter.fillRect(rect, QD_Color::qd_black_2());
            const QPixmap cloud = Resources::asset("brand_cloud");
            const QSizeF cloudSize = cloud.deviceIndependentSize();
            const QFont font = ui::font(TextStyle::body);
            const QRect textBox(8, 0, rect.width() - 16, rect.height());
            // Measured with the same font, width and wrapping as the drawing below, so the height
            // fits the wrapped lines. The text has 168 of the button's 184, 8 free on either side.
            const QRect textSize =
                QFontMetrics(font).boundingRect(textBox, Qt::AlignHCenter | Qt::TextWordWrap, describe);
            // Centres the cloud, a gap of 8 and the text as one block. In the height of 110, a
            // cloud of 30 and a text of 32 leave 40, so the cloud starts at 20 and the text at 58.
            const double top = (rect.height() - cloudSize.height() - 8 - textSize.height()) / 2;
            painter.drawPixmap(QPointF((rect.width() - cloudSize.width()) / 2, top), cloud);
            painter.setFont(font);
            painter.setPen(QD_Color::qd_white_1());
            painter.drawText(QRect(8, int(top + cloudSize.height() + 8), rect.width() - 16, textSize.height()),
                             Qt::AlignHCenter | Qt::TextWordWrap, describe);
            // The colour follows addHover_ and not the hover state handed to the painter, so the
            // value given to the constructor shows until the button first reports a different one.
            QPen dashed(addHover_ ? QD_Color::qd_brand() : QD_Color::qd_white_1(), 1, Qt::CustomDashLine, Qt::FlatCap,
                        Qt::MiterJoin);
            // Dash lengths count in pen widths; with a pen of 1 that is 5 drawn and 5 left open.
            dashed.setDashPattern({5, 5});
            dashed.setDashOffset(0);
            dashed.setMiterLimit(10);
            painter.setPen(dashed);
            painter.setBrush(Qt::NoBrush);
            // Half the pen's width is taken off each side, so the whole line falls inside the
            // button and is not cut at its edge.
            painter.drawPath(roundedRectPath(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4));
        },
        this);
    import_->setFixedSize(kBoxWidth, 110);
    // The pointer is a crosshair over the button; it is the button's own
    // cursor, so nothing is left to undo when the pointer leaves.
    import_->setCursor(Qt::CrossCursor);
    // The signal also carries a second state that is of no interest here, so an unchanged hover is
    // dropped without a repaint.
    connect(import_, &QDButton::stateChanged, this, [this](bool hovered, bool) {
        if (addHover_ == hovered) return;
        addHover_ = hovered;
        import_->update();
    });
    column->addWidget(import_);

    // The image box and its remove mark.
    column->addSpacing(16);
    imageBox_ = new ImageBox(this);
    // A child of the image box, so its place is measured from the box's corner and it is drawn
    // above the picture.
    remove_ = new QDButton([this] { brandVM_->removeImage(); },
                           [](QPainter& painter, const QRect& rect, bool, bool) {
                               const QPixmap mark = Resources::asset("ic_close");
                               painter.drawPixmap(
                                   centredRect(QRectF(rect).center(), mark.deviceIndependentSize()).topLeft(), mark);
                           },
                           imageBox_);
    remove_->setFixedSize(16, 16);
    // 184 - 4 - 16 puts it at x 164, leaving 4 free at the right and at the top.
    remove_->move(kBoxWidth - 4 - 16, 4);
    column->addWidget(imageBox_);
    // Empty for now; showFailure sets the text and hides the line when there is nothing to say.
    failure_ = textLabel(QString(), ui::font(TextStyle::body), QD_Color::named("WarningText"), this);
    failure_->setObjectName(QStringLiteral("brandImportFailure"));
    failure_->setWordWrap(true);
    failure_->setFixedWidth(kBoxWidth);
    failure_->setContentsMargins(0, 8, 0, 0);
    column->addWidget(failure_);
    importing_ = textLabel(Resources::text("brand_importing"), ui::font(TextStyle::body), QD_Color::qd_white_1(), this);
    importing_->setObjectName(QStringLiteral("brandImporting"));
    importing_->setWordWrap(true);
    importing_->setFixedWidth(kBoxWidth);
    importing_->setContentsMargins(0, 8, 0, 0);
    column->addWidget(importing_);

    // Zoom and transparency.
    zoomLabel_ = whiteText(QString(), this);
    column->addSpacing(16);
    column->addLayout(valueRow(whiteText(Resources::text("zoom"), this), zoomLabel_));
    // Both sliders share bounds and style and differ only in the binding, which reads from and
    // writes to the model.
    auto brandSlider = [this, bounds](Binding<int64_t> binding) {
        auto* slider = intValueSlider(std::move(binding), bounds, int64_t{1}, {}, this);
        setValueSliderStyle(slider, gradientValueSliderStyle("464646", "FFFFFF"));
        slider->setFixedHeight(18);
        return slider;
    };
    zoomSlider_ = brandSlider(
        {[this] { return brandVM_->zoomValue(); }, [this](const int64_t& value) { brandVM_->setZoomValue(value); }});
    // Keeps the slider 8 in from the trailing side, so that it ends level with the value above it.
    auto sliderRow = [&](ValueSlider* slider, int above) {
        column->addSpacing(above);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 0, 8, 0);
        row->addWidget(slider);
        column->addLayout(row);
    };
    sliderRow(zoomSlider_, 16);
    transparencyLabel_ = whiteText(QString(), this);
    column->addSpacing(16);
    column->addLayout(valueRow(whiteText(Resources::text("transparency"), this), transparencyLabel_));
    transparencySlider_ = brandSlider({[this] { return brandVM_->transparencyValue(); },
                                       [this](const int64_t& value) { brandVM_->setTransparencyValue(value); }});
    sliderRow(transparencySlider_, 8);

    // The corners.
    column->addSpacing(16);
    column->addWidget(whiteText(Resources::text("location"), this));
    const auto& items = brandVM_->brandPositionItems();
    for (int i = 0; i < 4 && i < int(items.size()); ++i) {
        // The handlers and the painter below each hold their own copy, so they do not depend on
        // the model's list staying as it is.
        const BrandPostionItemRef item = items[std::size_t(i)];
        auto* cell = new QDButton([this, item] { brandVM_->selectPosition(item); },
                                  [item](QPainter& painter, const QRect& rect, bool, bool) {
                                      if (item->thunbnailUrl())
                                          painter.drawPixmap(QPointF(0, 0), Resources::asset(*item->thunbnailUrl()));
                                      // The border marks the chosen corner and also the one under
                                      // the pointer; any other cell is the bare picture.
                                      if (!item->seleted() && !item->hover()) return;
                                      QPen border(QD_Color::qd_brand(), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
                                      border.setMiterLimit(10);
                                      painter.setPen(border);
                                      painter.setBrush(Qt::NoBrush);
                                      // The pen is 2 wide, so an inset of 1 keeps all of it inside
                                      // the cell.
                                      painter.drawPath(roundedRectPath(QRectF(rect).adjusted(1, 1, -1, -1), 4));
                                  },
                                  this);
        const QPixmap picture = item->thunbnailUrl() ? Resources::asset(*item->thunbnailUrl()) : QPixmap();
        // The cell takes its picture's size; without a picture it is still 84 by 48 and can be
        // clicked.
        cell->setFixedSize(picture.isNull() ? QSize(84, 48) : picture.deviceIndependentSize().toSize());
        connect(cell, &QDButton::stateChanged, this, [item](bool hovered, bool) {
            // Only a real change is written to the item, as the signal also arrives when just the
            // other state changes.
            if (item->hover() != hovered) item->setHover(hovered);
        });
        corners_[std::size_t(i)] = cell;
    }
    for (int row = 0; row < 2; ++row) {
        column->addSpacing(row == 0 ? 8 : 10);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addStretch(1);
        // Items 0 and 1 make the upper row, 2 and 3 the lower one, so the order of the model's
        // list decides where each corner appears.
        line->addWidget(corners_[std::size_t(2 * row)]);
        line->addWidget(corners_[std::size_t(2 * row + 1)]);
        line->addStretch(1);
        column->addLayout(line);
    }
    // A change the settings table could not take holds for this run only.
    // The column is as narrow as the window is short: the brief line.
    keepNotice_ = new KeepNoticeLine(this, KeepNoticeLine::Form::brief);
    keepNotice_->setFixedWidth(kBoxWidth);
    keepNotice_->setContentsMargins(0, 8, 0, 0);
    column->addWidget(keepNotice_);
    keepNotice_->follow(brandVM_, &BrandToolViewModel::keepNotice, &BrandToolViewModel::keepNoticeChanged);
    column->addStretch(1);

    // The model's announcements redraw, never write.
    connect(brandVM_, &BrandToolViewModel::brandOpenedChanged, this, [this] {
        // setChecked emits toggled when the state changes; the blocker keeps that quiet for the
        // length of this handler.
        const QSignalBlocker quiet(switch_);
        switch_->setChecked(brandVM_->brandOpened());
    });
    connect(brandVM_, &BrandToolViewModel::brandFilePathChanged, this, [this] {
        // Depends on the path alone, not on whether the picture can be used, so a stored logo that
        // is missing or damaged can still be removed.
        remove_->setVisible(brandVM_->brandFilePath().has_value());
        imageBox_->update();
    });
    connect(brandVM_, &BrandToolViewModel::zoomValueChanged, this, &BrandToolView::refreshValues);
    connect(brandVM_, &BrandToolViewModel::transparencyValueChanged, this, &BrandToolView::refreshValues);
    // The zoom label shows the configuration's factor and not the model's value, so the
    // configuration's own signal is needed as well.
    connect(brandVM_->brandConfig().get(), &BrandConfig::brandZoomValueChanged, this, &BrandToolView::refreshValues);
    // Corner i was made from item i, so the item's position in the list finds its cell.
    connect(brandVM_, &BrandToolViewModel::positionItemChanged, this, [this](BrandPostionItem* item) {
        const auto& list = brandVM_->brandPositionItems();
        for (std::size_t i = 0; i < list.size() && i < corners_.size(); ++i)
            if (list[i].get() == item) corners_[i]->update();
    });
    connect(brandVM_, &BrandToolViewModel::importFailureChanged, this, &BrandToolView::showFailure);
    // This failure decides both the message and whether the box shows the logo, so both are
    // brought up to date.
    connect(brandVM_, &BrandToolViewModel::storedLogoFailureChanged, this, [this] {
        showFailure();
        imageBox_->update();
    });
    connect(brandVM_, &BrandToolViewModel::importingChanged, this,
            [this] { importing_->setVisible(brandVM_->importing()); });
    importing_->setVisible(brandVM_->importing());
    // The box shows a single picture, so the arrived path is not compared. qOverload picks the
    // update() without arguments, and the signal's path is dropped.
    connect(&thumbnails_, &ThumbnailLoader::pictureReady, imageBox_, qOverload<>(&QWidget::update));
    remove_->setVisible(brandVM_->brandFilePath().has_value());
    showFailure();
    refreshValues();
}

// One line serves two kinds of failure. A failed import comes first, as the answer to what was
// just tried; the state of the stored logo shows only when there is none. With neither the text
// stays empty.
void BrandToolView::showFailure() {
    const auto& failure = brandVM_->importFailure();
    const auto& stored = brandVM_->storedLogoFailure();
    QString text;
    if (failure) {
        // A refused file has a worded reason; any other failure shows its cause as the model gives
        // it.
        const QString reason =
            failure->refusal ? logoRefusalReason(*failure->refusal) : QString::fromStdString(failure->cause);
        text = Resources::text("brand_import_failed").arg(reason);
    } else if (stored) {
        // A stored logo that failed without a refusal is reported as missing.
        text = stored->refusal ? Resources::text("brand_stored_unusable").arg(logoRefusalReason(*stored->refusal))
                               : Resources::text("brand_stored_missing");
    }
    failure_->setText(text);
    // A hidden label takes no room in the column, so its top margin of 8 disappears with it.
    failure_->setVisible(!text.isEmpty());
}

QWidget* BrandToolView::imageBox() const { return imageBox_; }

// Redraws labels and sliders from the model and writes nothing back, so it can be called from any
// change signal without starting another change. The zoom label shows the factor, the transparency
// label the slider's own number.
void BrandToolView::refreshValues() {
    zoomLabel_->setText(zoomText(brandVM_->brandConfig()->zoomFactor()));
    transparencyLabel_->setText(QString::number(brandVM_->transparencyValue()));
    zoomSlider_->update();
    transparencySlider_->update();
}

void BrandToolView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The configuration is loaded again each time the application shows the panel, but not when
    // the window system does, as after minimising.
    if (!event->spontaneous()) brandVM_->loadBrandConfig();
}

}  // namespace velorin::ui
