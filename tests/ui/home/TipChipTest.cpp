// SPDX-License-Identifier: GPL-3.0-or-later
// The quick-setting chips: sizes collapsed and expanded against the
// canvas's right edge, the blur slider's calls of setBlur (the value before
// each drag event, the final one at the end), the quality buttons and the
// hue ring's slot; a click on the open hue ring and the pointer leaving
// close the chip without Qt's complaint about an event for no object.
#include <gtest/gtest.h>

#include <QCursor>
#include <QTest>

#include <string>
#include <vector>

#include "tests/ui/home/HomeViewFixture.h"
#include "ui/home/TipChip.h"
#include "ui/home/TipColumn.h"
#include "ui/sliders/ValueSlider.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

using ui::TipChip;

class TipChipTest : public HomeViewFixture {
protected:
    void SetUp() override {
        HomeViewFixture::SetUp();
        showAndStart();
        model->setShowTipItems(true);
        QApplication::processEvents();
        ASSERT_EQ(column()->chips().size(), 3u);
    }
    ui::TipColumn* column() const { return canvas()->tipColumn(); }
    TipChip* chip(TipType type) const {
        for (TipChip* c : column()->chips())
            if (c->type() == type) return c;
        return nullptr;
    }
    QRect inCanvas(QWidget* w) const { return QRect(w->mapTo(canvas(), QPoint(0, 0)), w->size()); }
    // The x of the slider's thumb centre for `value` (0...100).
    static double thumbX(ui::ValueSlider* slider, int value) {
        // The 16-wide thumb travels the slider's length less its own width.
        return 8 + (slider->width() - 16) * value / 100.0;
    }
};

TEST_F(TipChipTest, ChipsGrowLeftFromTheirTrailingEdgeWhileHovered) {
    const int right = canvas()->width() - 16;
    for (TipChip* c : column()->chips()) {
        EXPECT_EQ(c->size(), QSize(38, 38));
        EXPECT_EQ(inCanvas(c).right() + 1, right);
    }
    EXPECT_TRUE(column()->isVisible());
    struct Case {
        TipType type;
        QSize expanded;
    };
    for (const Case k : {Case{TipType::blur, {240, 38}}, Case{TipType::aiQuality, {240, 38}},
                         Case{TipType::chromaKey, {240, 256}}}) {
        TipChip* c = chip(k.type);
        ASSERT_NE(c, nullptr);
        mouseEnter(c, {19, 19});
        EXPECT_TRUE(c->item()->hovered());
        EXPECT_EQ(c->size(), k.expanded);
        EXPECT_EQ(inCanvas(c).right() + 1, right) << "the trailing edge stays 16 from the canvas edge";
        // The column stays centred in the canvas.
        const QRect col = inCanvas(column());
        EXPECT_LE(std::abs(col.center().y() - canvas()->rect().center().y()), 1);
        mouseLeave(c);
        EXPECT_FALSE(c->item()->hovered());
        EXPECT_EQ(c->size(), QSize(38, 38));
    }
    // The chroma-key chip shows the ring's slot in place of its icon.
    TipChip* chroma = chip(TipType::chromaKey);
    EXPECT_EQ(chroma->hueRing(), nullptr);
    chroma->item()->setHovered(true);
    ASSERT_NE(chroma->hueRing(), nullptr);
    EXPECT_TRUE(chroma->hueRing()->isVisible());
    chroma->item()->setHovered(false);
    EXPECT_EQ(chroma->hueRing(), nullptr);

    // Leaving the canvas takes the column away.
    model->setShowTipItems(false);
    EXPECT_FALSE(column()->isVisible());
}

TEST_F(TipChipTest, TheBlurSliderAppliesTheValueBeforeEachEventAndTheLastAtTheEnd) {
    TipChip* blur = chip(TipType::blur);
    const auto item = blur->item();
    item->setHovered(true);
    ui::ValueSlider* slider = blur->blurSlider();
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(slider->isVisible());
    item->setValue(20);
    const double y = slider->height() / 2.0;

    // A drag from 20 to 60 in one move.
    mousePress(slider, {thumbX(slider, 20), y});
    model->setBlurTipValue(std::nullopt);
    mouseMove(slider, {thumbX(slider, 60), y});
    EXPECT_EQ(model->blurTipValue(), 20) << "setBlur ran while the item still held 20";
    EXPECT_EQ(item->value(), 60);
    model->setBlurTipValue(std::nullopt);
    mouseRelease(slider, {thumbX(slider, 60), y});
    EXPECT_EQ(model->blurTipValue(), 60) << "the end applies the final value";

    // A press on the track: begin and end, ending with the pressed value.
    model->setBlurTipValue(std::nullopt);
    mousePress(slider, {thumbX(slider, 85), y});
    EXPECT_EQ(model->blurTipValue(), 60);
    model->setBlurTipValue(std::nullopt);
    mouseRelease(slider, {thumbX(slider, 85), y});
    EXPECT_EQ(model->blurTipValue(), 85);
    EXPECT_EQ(item->value(), 85);

    // The value never leaves 0...100.
    mousePress(slider, {thumbX(slider, 50), y});
    mouseMove(slider, {-400, y});
    EXPECT_EQ(item->value(), 0);
    mouseMove(slider, {slider->width() + 400.0, y});
    EXPECT_EQ(item->value(), 100);
    mouseRelease(slider, {slider->width() + 400.0, y});
    EXPECT_EQ(item->value(), 100);
}

TEST_F(TipChipTest, QualityButtonsSelectOneQualityAlone) {
    TipChip* quality = chip(TipType::aiQuality);
    quality->item()->setHovered(true);
    const auto& buttons = quality->qualityButtons();
    ASSERT_EQ(buttons.size(), 3u);
    const auto& items = model->aiQualityItems();
    for (std::size_t i : {2u, 1u, 1u, 0u}) {
        ASSERT_TRUE(buttons[i]->isVisible());
        QTest::mouseClick(buttons[i], Qt::LeftButton);
        for (std::size_t j = 0; j < items.size(); ++j) EXPECT_EQ(items[j]->selected(), i == j);
    }
    // Laid out leftwards from the icon, inside the chip.
    for (ui::QDButton* b : buttons) EXPECT_TRUE(quality->rect().contains(b->geometry()));
    quality->item()->setHovered(false);
    for (ui::QDButton* b : buttons) EXPECT_FALSE(b->isVisible());
}

// Qt's warnings while it lives.
class QtWarnings {
public:
    QtWarnings() {
        seen().clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg && type != QtInfoMsg) seen().push_back(text.toStdString());
        });
    }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    static std::vector<std::string>& seen() {
        static std::vector<std::string> texts;
        return texts;
    }

private:
    QtMessageHandler previous_ = nullptr;
};

TEST_F(TipChipTest, AClickOnTheHueRingThenThePointerLeavingClosesTheChipQuietly) {
    TipChip* chroma = chip(TipType::chromaKey);
    QWindow* window = home->windowHandle();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The pointer itself moves (so Qt knows where it is when the ring goes).
    const auto pointAt = [&](QWidget* w, QPoint p) {
        QCursor::setPos(w->mapToGlobal(p));
        QApplication::processEvents();
        return home->mapFromGlobal(w->mapToGlobal(p));
    };
    const QPoint on = chroma->rect().center();
    const QtWarnings warnings;
    for (int round = 0; round < 2; ++round) {
        pointAt(chroma, on);
        ASSERT_TRUE(waitUntil([&] { return chroma->hueRing() != nullptr; })) << "the chip did not open";
        QWidget* ring = chroma->hueRing();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, pointAt(ring, ring->rect().center()));
        // Left of the open chip, over the canvas.
        pointAt(chroma, {-20, chroma->height() / 2});
        ASSERT_TRUE(waitUntil([&] { return chroma->hueRing() == nullptr; })) << "the chip did not close";
        QApplication::processEvents();
        EXPECT_TRUE(model->showTipItems()) << "the pointer is still over the canvas";
    }
    for (const std::string& text : warnings.seen())
        EXPECT_EQ(text.find("Unexpected null receiver"), std::string::npos) << text;
}

}  // namespace
}  // namespace velorin::testing
