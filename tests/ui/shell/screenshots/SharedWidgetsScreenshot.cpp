// SPDX-License-Identifier: GPL-3.0-or-later
// One sheet of the shared widgets for people to look at:
// build/screenshots/shared-widgets.png.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QTest>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "home/HomeViewModel.h"
#include "tests/ui/support/NavigationModel.h"
#include "tests/ui/support/Screenshot.h"
#include "ui/shell/ActivityView.h"
#include "ui/home/NavigationColumn.h"
#include "ui/widgets/PlaceholderStyle.h"
#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/AboutView.h"
#include "ui/widgets/ComingSoonPanel.h"
#include "ui/widgets/FTextField.h"
#include "ui/widgets/Labels.h"

using namespace velorin;
using namespace velorin::ui;

namespace {

// The address field of the add-background dialogs: a rounded qd_black_1
// frame stroked in qd_white_1 round the hinted field.
class AddressFrame : public QWidget {
public:
    // Both accessors capture `this` and work on `address_`, so the field reads and writes the
    // member directly and keeps no separate copy of the text in this class. The frame itself draws
    // only the box; the text comes from the child field, and the hint from the style widget laid
    // over the frame's full area.
    AddressFrame(const QString& hint, const QString& text, QWidget* parent) : QWidget(parent), address_(text) {
        setFixedSize(378, 38);
        // The field's own border and background are switched off because `paintEvent` draws them
        // on the parent. Qt paints a parent before its children, so an opaque field would cover
        // the rounded frame. Its size and the inner field's geometry repeat the 378 x 38 of the
        // frame and have to change together with it.
        auto* field = new FTextField(
            QString(), {[this] { return address_; }, [this](const QString& v) { address_ = v; }},
            [](NSFTextField& f) {
                f.setFont(systemFont(14));
                f.setTextColor(Qt::white);
                f.setBordered(false);
                f.setDrawsBackground(false);
                f.setCell({10, 10, 4, true});
            },
            [](NSFTextField& f) { f.setGeometry(0, 0, 378, 38); });
        field->resize(378, 38);
        // `address_.isEmpty()` is evaluated once, here, so the flag describes the text the frame
        // was built with.
        auto* style = new PlaceholderStyle(field, address_.isEmpty(), hint, this);
        style->setGeometry(rect());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath frame;
        // The half-point inset puts the centre of the 1-point pen on pixel centres: the left edge
        // runs at x = 0.5 and its stroke covers 0 to 1. On the plain rectangle half of the stroke
        // would fall outside the widget and be clipped.
        frame.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(frame, QD_Color::qd_black_1());
        p.setPen(QPen(QD_Color::qd_white_1(), 1));
        p.drawPath(frame);
    }

private:
    QString address_;
};

// Lays the widgets out in a grid of three columns and two rows, then shows, activates and saves
// it. The navigation column spans both rows on the right; the two panels and the two address
// fields share the lower row.
TEST(SharedWidgetsScreenshot, Sheet) {
    // The skip returns from the test body, so it has to come before any widget is made.
    if (!velorin::testing::screenshotsAvailable()) GTEST_SKIP() << "no X server for screenshots";
    // Declared before the sheet, hence destroyed after it: the navigation column built on the
    // model goes first, together with the sheet that owns it.
    auto model = velorin::testing::navigationModel();

    QWidget sheet;
    sheet.setWindowTitle(QStringLiteral("Shared widgets"));
    fillBackground(&sheet, QD_Color::qd_black());
    auto* grid = new QGridLayout(&sheet);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(16);

    // Widgets made without a parent are adopted by the sheet when they enter its layout, so none
    // of them is deleted by hand.
    auto* about = new AboutView;
    about->setFixedHeight(400);
    grid->addWidget(about, 0, 0, Qt::AlignTop);
    grid->addWidget(new ActivityView, 0, 1, Qt::AlignTop);

    auto* navigation = new NavigationColumn(model);
    navigation->setFixedHeight(360);
    grid->addWidget(navigation, 0, 2, 2, 1, Qt::AlignTop);

    // This row has no parent widget yet. Its panels become children of the sheet only when
    // `addLayout` hooks the row into the grid.
    auto* lower = new QHBoxLayout;
    lower->setSpacing(16);
    // A braced list in a range-for needs one element type, hence the casts of the two different
    // views to their shared base.
    for (ComingSoonPanel* panel : {static_cast<ComingSoonPanel*>(new VRDetailView),
                                   static_cast<ComingSoonPanel*>(new ARDetailView)}) {
        panel->setFixedSize(208, 400);
        lower->addWidget(panel, 0, Qt::AlignTop);
    }
    grid->addLayout(lower, 1, 0, Qt::AlignLeft | Qt::AlignTop);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(16);
    // The same hint is given twice, once with no text and once with an address, so that the sheet
    // shows the empty and the filled state one above the other.
    fields->addWidget(new AddressFrame(QStringLiteral("Paste the address of a video"), QString(), &sheet));
    fields->addWidget(new AddressFrame(QStringLiteral("Paste the address of a video"),
                                       QStringLiteral("https://velorin.example/clips/beach.mp4"), &sheet));
    // The stretch takes up spare height, which keeps the two fields together at the top of their
    // cell.
    fields->addStretch(1);
    grid->addLayout(fields, 1, 1, Qt::AlignTop);

    // The application turns the text fields' focus rings off; the sheet
    // shows the fields at rest, without the keyboard focus.
    NSFTextField::setFocusRingsDisabled(true);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&sheet));
    // Activating a window can hand the keyboard focus to one of its children, so the focus is
    // cleared after the wait and before the picture is taken.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    const QString file = velorin::testing::saveScreenshot(&sheet, QStringLiteral("shared-widgets"));
    EXPECT_FALSE(file.isEmpty());
}

}  // namespace
