// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/widgets/PlaceholderStyle.h"
#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/FTextField.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// A dialog's address field: an FTextField without background behind which
// the hint shows while the bound text is empty, set on each update as the
// dialogs do.
struct AddressField {
    // Declared before window and so destroyed after it, because the field's two bindings reach
    // this string through the captured this.
    QString address;
    QWidget window;
    PlaceholderStyle* style = nullptr;
    FTextField* text = nullptr;

    explicit AddressField(const QString& hint) {
        window.resize(400, 60);
        text = new FTextField(
            QString(),
            {[this] { return address; },
             [this](const QString& v) {
                 // The new text is stored before refresh() runs, since refresh() decides from
                 // address whether the hint shows; the other way round the hint would lag one key
                 // behind.
                 address = v;
                 refresh();
             }},
            [](NSFTextField& f) {
                f.setFont(systemFont(14));
                f.setBordered(false);
                f.setDrawsBackground(false);
                f.setCell({10, 10, 4, true});
            },
            [](NSFTextField& f) { f.setGeometry(0, 0, 378, 38); });
        text->resize(378, 38);
        style = new PlaceholderStyle(text, address.isEmpty(), hint, &window);
        style->setGeometry(11, 11, 378, 38);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // Activating the window may focus a child. Clearing that focus gives each test the same
        // start and lets the click test prove that the click itself brought the focus.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    }
    void refresh() {
        text->refresh();
        style->setShowPlaceHolder(address.isEmpty());
    }
    // Grabs style rather than window, so columns count from the style's own left edge and can be
    // compared with kInset.
    QImage picture() { return grabImage(style); }
};

// The leftmost column where the hint's colour shows, -1 when nowhere.
int firstHintColumn(const QImage& image) {
    // Columns form the outer loop, so the first match is the leftmost one, whatever its row.
    for (int x = 0; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y)
            if (near(pixel(image, {x, y}), QD_Color::qd_white_1(), 30)) return x;
    return -1;
}

// How many pixels right of `fromX` show the hint's colour.
int hintPixels(const QImage& image, int fromX) {
    int n = 0;
    for (int x = fromX; x < image.width(); ++x)
        for (int y = 0; y < image.height(); ++y) n += near(pixel(image, {x, y}), QD_Color::qd_white_1(), 30) ? 1 : 0;
    return n;
}

TEST(PlaceholderStyleTest, ShownWhileEmptyHiddenByAKeyBackAfterBackspace) {
    AddressField f(QStringLiteral("Paste a video address"));
    EXPECT_TRUE(f.style->hint()->isVisible());
    const int left = firstHintColumn(f.picture());
    EXPECT_GE(left, PlaceholderStyle::kInset);
    EXPECT_LE(left, PlaceholderStyle::kInset + 3);
    EXPECT_TRUE(f.text->field()->placeholderText().isEmpty()) << "not the line edit's own placeholder";
    // This count gives the zero after the key its meaning: the same measure from column 40 must
    // first find the hint.
    EXPECT_GT(hintPixels(f.picture(), 40), 50);

    QTest::keyClick(f.text->field(), Qt::Key_H);
    EXPECT_EQ(f.address, QStringLiteral("h"));
    EXPECT_FALSE(f.style->hint()->isVisible());
    // The typed letter sits at the left; right of it nothing of the hint shows.
    EXPECT_EQ(hintPixels(f.picture(), 40), 0);

    QTest::keyClick(f.text->field(), Qt::Key_Backspace);
    EXPECT_TRUE(f.address.isEmpty());
    EXPECT_TRUE(f.style->hint()->isVisible());
    EXPECT_EQ(firstHintColumn(f.picture()), left);
}

TEST(PlaceholderStyleTest, AnEmptyHintDrawsNothingAndAKeyShowsAsTheKey) {
    AddressField empty((QString()));
    const QImage withHint = empty.picture();
    // With an empty hint, the picture with the hint switched on must equal the one with it
    // switched off.
    empty.style->setShowPlaceHolder(false);
    EXPECT_EQ(empty.picture(), withHint);

    AddressField key(QStringLiteral("my_library"));
    EXPECT_EQ(key.style->hint()->text(), QStringLiteral("my_library"));
    // Text that looks like markup must stay literal; a label left to detect rich text would drop
    // the tags and draw bold letters.
    key.style->setPlaceholder(QStringLiteral("<b>bold</b>"));
    EXPECT_EQ(key.style->hint()->textFormat(), Qt::PlainText);
    EXPECT_EQ(key.style->hint()->text(), QStringLiteral("<b>bold</b>"));
}

TEST(PlaceholderStyleTest, AClickOnTheHintFocusesTheField) {
    AddressField f(QStringLiteral("Paste a video address"));
    const QPoint onHint = f.style->hint()->geometry().topLeft() + QPoint(PlaceholderStyle::kInset + 4, 8);
    // childAt() passes over widgets that are transparent to the mouse, so getting the field here
    // means that the hint above it does not catch clicks.
    EXPECT_EQ(f.style->childAt(onHint), f.text->field());
    // Sent to the native window, not to the field, so that Qt's own hit testing picks the
    // receiver. The point is mapped from style's coordinates to the window's.
    QTest::mouseClick(f.window.windowHandle(), Qt::LeftButton, Qt::NoModifier, f.style->mapTo(&f.window, onHint));
    EXPECT_TRUE(f.text->field()->hasFocus());
}

}  // namespace
