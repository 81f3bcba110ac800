// SPDX-License-Identifier: GPL-3.0-or-later
// The application's relay of clicks beside popups, over every kind of popup
// a window holds: a combo box's list, a menu a button pops up, a menu bar's
// menu and a Qt::Popup widget of ours. One click beside the open popup
// closes it and acts where it landed; a click on the popup's anchor only
// closes it; a click on another menu bar title while a menu is open stays
// with the menu bar.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/widgets/OutsidePressRelay.h"

namespace velorin::testing {
namespace {

using ui::OutsidePressRelay;

// A popup of ours below its anchor button, which toggles it.
class AnchoredPopup : public QWidget {
public:
    explicit AnchoredPopup(QWidget* anchor) : QWidget(anchor, Qt::Popup), anchor_(anchor) { resize(120, 60); }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        OutsidePressRelay::markAnchorPress(*this, *event, OutsidePressRelay::globalArea(anchor_));
        QWidget::mousePressEvent(event);
    }

private:
    QWidget* anchor_;
};

class OutsidePressRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        bar = new QMenuBar(window.get());
        barMenu = bar->addMenu(QStringLiteral("Help"));
        barMenu->addAction(QStringLiteral("Help page"));
        otherMenu = bar->addMenu(QStringLiteral("Library"));
        otherMenu->addAction(QStringLiteral("Open"));
        column->setMenuBar(bar);

        target = new QPushButton(QStringLiteral("target"), window.get());
        QObject::connect(target, &QPushButton::clicked, [this] { ++targetClicks; });
        combo = new QComboBox(window.get());
        combo->addItems({QStringLiteral("720P"), QStringLiteral("1080P"), QStringLiteral("4K")});
        sortLabel = new QPushButton(QStringLiteral("Sort by"), window.get());
        sortMenu = new QMenu(window.get());
        sortMenu->addAction(QStringLiteral("size"));
        sortMenu->setNoReplayFor(sortLabel);
        QObject::connect(sortLabel, &QPushButton::clicked, [this] {
            ++sortLabelClicks;
            sortMenu->popup(sortLabel->mapToGlobal(QPoint(0, sortLabel->height())));
        });
        popoverButton = new QPushButton(QStringLiteral("popover"), window.get());
        popover = new AnchoredPopup(popoverButton);
        QObject::connect(popoverButton, &QPushButton::clicked, [this] {
            popover->move(popoverButton->mapToGlobal(QPoint(0, popoverButton->height() + 4)));
            popover->show();
        });
        for (QWidget* w : {static_cast<QWidget*>(target), static_cast<QWidget*>(combo),
                           static_cast<QWidget*>(sortLabel), static_cast<QWidget*>(popoverButton)})
            column->addWidget(w);
        column->addStretch(1);
        window->resize(400, 400);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        if (QWidget* open = QApplication::activePopupWidget()) open->close();
        window.reset();
    }

    static void click(QWidget* w) {
        windowClick(w, QRectF(w->rect()).center());
        QApplication::processEvents();
    }
    static QPoint titleCentre(QMenuBar* bar, QMenu* menu) {
        return bar->actionGeometry(menu->menuAction()).center();
    }

    struct Popup {
        const char* name;
        std::function<void()> open;
        std::function<bool()> shown;
        QWidget* anchor;  // a click there only closes it
    };
    std::vector<Popup> popups() {
        return {
            {"combo box list", [this] { combo->showPopup(); }, [this] { return combo->view()->isVisible(); },
             combo},
            {"a button's menu", [this] { click(sortLabel); }, [this] { return sortMenu->isVisible(); }, sortLabel},
            {"menu bar menu", [this] { bar->setActiveAction(barMenu->menuAction()); },
             [this] { return barMenu->isVisible(); }, nullptr},
            {"popup of ours", [this] { click(popoverButton); }, [this] { return popover->isVisible(); },
             popoverButton},
        };
    }

    std::unique_ptr<QWidget> window;
    QMenuBar* bar = nullptr;
    QMenu* barMenu = nullptr;
    QMenu* otherMenu = nullptr;
    QPushButton* target = nullptr;
    QComboBox* combo = nullptr;
    QPushButton* sortLabel = nullptr;
    QMenu* sortMenu = nullptr;
    QPushButton* popoverButton = nullptr;
    AnchoredPopup* popover = nullptr;
    int targetClicks = 0;
    int sortLabelClicks = 0;
};

TEST_F(OutsidePressRelayTest, OneClickBesideAnyOpenPopupClosesItAndActsWhereItLanded) {
    for (const Popup& p : popups()) {
        p.open();
        ASSERT_TRUE(p.shown()) << p.name;
        const int before = targetClicks;
        click(target);
        EXPECT_FALSE(p.shown()) << p.name;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << p.name;
        EXPECT_EQ(targetClicks, before + 1) << p.name << ": the click reached the button";
    }
}

TEST_F(OutsidePressRelayTest, AClickOnThePopupsAnchorOnlyClosesIt) {
    for (const Popup& p : popups()) {
        if (!p.anchor) continue;
        p.open();
        ASSERT_TRUE(p.shown()) << p.name;
        const int labelClicks = sortLabelClicks;
        click(p.anchor);
        EXPECT_FALSE(p.shown()) << p.name << ": the anchor did not open it again";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << p.name;
        EXPECT_EQ(sortLabelClicks, labelClicks) << p.name;
        // The next click beside a closed popup is an ordinary click.
        const int before = targetClicks;
        click(target);
        EXPECT_EQ(targetClicks, before + 1) << p.name;
    }
}

TEST_F(OutsidePressRelayTest, MenuBarClicksWhileItsMenuIsOpenStayWithTheMenuBar) {
    // Its own title closes it, as Qt has it, and opens nothing.
    bar->setActiveAction(barMenu->menuAction());
    ASSERT_TRUE(barMenu->isVisible());
    windowClick(bar, titleCentre(bar, barMenu));
    QApplication::processEvents();
    EXPECT_FALSE(barMenu->isVisible());
    EXPECT_FALSE(otherMenu->isVisible());

    // From another popup, a title is one click away.
    combo->showPopup();
    ASSERT_TRUE(combo->view()->isVisible());
    windowClick(bar, titleCentre(bar, otherMenu));
    QApplication::processEvents();
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_TRUE(otherMenu->isVisible()) << "the click opened the menu bar's menu";
}

}  // namespace
}  // namespace velorin::testing
