// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>

#include <memory>
#include <vector>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/FTextField.h"

using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// A model text and the writes the field made to it.
struct Model {
    QString text;
    // Holds every write in order, so a test can tell one write from several that end in the same
    // text.
    std::vector<QString> writes;
    // Both functions keep the address of this Model, so it must not be moved or copied away while
    // a field uses them.
    Binding<QString> binding() {
        return {[this] { return text; },
                [this](const QString& v) {
                    text = v;
                    writes.push_back(v);
                }};
    }
};

// The dialogs' styling of the field (URL and search fields).
void dialogStyle(NSFTextField& f) {
    f.setTag(11);
    f.setFont(systemFont(14));
    f.setTextColor(Qt::white);
    f.setBordered(false);
    f.setDrawsBackground(false);
    // Padding of 10 left and right, corner radius 4 and the focus ring enabled; the padding and
    // ring tests below build on these values.
    f.setCell({10, 10, 4, true});
}

// A window that can hold the keyboard focus.
struct ActiveWindow {
    QWidget window;
    // Declared after `window`, which must exist before the layout is made on it. The window owns
    // the layout and deletes it.
    QHBoxLayout* row = new QHBoxLayout(&window);
    void show() {
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Activation focuses the first field; the tests start without focus.
        if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    }
};

TEST(FTextFieldTest, IsMadeAsTheDialogsExpect) {
    Model model;
    NSFTextField* styled = nullptr;
    FTextField text(QStringLiteral("own hint"), model.binding(), [&](NSFTextField& f) { styled = &f; });
    EXPECT_EQ(text.size(), QSize(300, 50));
    ASSERT_NE(text.field(), nullptr);
    // The styling step is handed the very field that field() returns, and has run by the time the
    // constructor is done.
    EXPECT_EQ(styled, text.field());
    EXPECT_EQ(text.field()->geometry(), QRect(0, 0, 300, 50));
    EXPECT_EQ(text.field()->placeholderText(), QStringLiteral("own hint"));
    EXPECT_TRUE(text.field()->isBordered());
    EXPECT_TRUE(text.field()->drawsBackground());
    EXPECT_EQ(text.field()->backgroundColor(), QColor(Qt::white));

    // Flexible top margin: a lower container keeps the field at its lower-left corner.
    text.show();
    text.field()->setGeometry(0, 20, 200, 30);
    // The field's lower edge is at 20 + 30 = 50, level with the container's. Losing 10 in height
    // moves its top from 20 to 10 and leaves its size alone. The container is shown first, as Qt
    // holds back resize events of hidden widgets.
    text.resize(300, 40);
    EXPECT_EQ(text.field()->geometry(), QRect(0, 10, 200, 30));
}

TEST(FTextFieldTest, EachKeystrokeWritesAndAnOutsideChangeShowsAtRefresh) {
    Model model;
    QStringList seenByUpdate;
    FTextField text(QString(), model.binding(), dialogStyle,
                    [&](NSFTextField& f) { seenByUpdate.push_back(f.text()); });
    NSFTextField* field = text.field();
    QTest::keyClicks(field, QStringLiteral("abc"));
    EXPECT_EQ(model.writes, (std::vector<QString>{"a", "ab", "abc"}));

    // The same text again keeps the cursor, the selection and the undo history.
    field->setCursorPosition(1);
    field->setSelection(1, 1);
    text.refresh();
    // Selecting one character from position 1 leaves the cursor at 2. Setting the text anew, even
    // to the same "abc", would move the cursor to the end, drop the selection and clear the undo
    // history, so refresh() must leave an equal text alone.
    EXPECT_EQ(field->cursorPosition(), 2);
    EXPECT_EQ(field->selectedText(), QStringLiteral("b"));
    EXPECT_TRUE(field->isUndoAvailable());

    // A change from outside shows at the next refresh, after the update step.
    model.text = QStringLiteral("xyz");
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    seenByUpdate.clear();
    text.refresh();
    // The update step still saw the old text, which proves that it runs before the model's text is
    // put in.
    EXPECT_EQ(seenByUpdate, QStringList{QStringLiteral("abc")});
    EXPECT_EQ(field->text(), QStringLiteral("xyz"));
    EXPECT_EQ(model.writes.size(), 3u) << "showing the model's text writes nothing back";
}

TEST(FTextFieldTest, FocusReportsTrueOnceAndFalseOncePerSession) {
    ActiveWindow w;
    std::vector<bool> reports;
    Model a, b;
    auto* first = new FTextField(QString(), a.binding(), {}, {}, [&](bool f) { reports.push_back(f); });
    auto* second = new FTextField(QString(), b.binding());
    w.row->addWidget(first);
    w.row->addWidget(second);
    w.show();
    // Showing the window may already have focused and left the first field, so those reports are
    // dropped.
    reports.clear();

    first->field()->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(reports, std::vector<bool>{true});
    QTest::keyClick(first->field(), Qt::Key_Return);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
    // Focus moving away after Return ends nothing more.
    second->field()->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));

    first->field()->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(first->field(), QStringLiteral("x"));
    second->field()->setFocus(Qt::MouseFocusReason);
    // Typing inside the session that the focus opened adds no report; leaving the field then
    // closes it with a single false.
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false}));

    // Typing again after Return opens a new session that the next Return ends.
    first->field()->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(first->field(), Qt::Key_Return);
    QTest::keyClicks(first->field(), QStringLiteral("y"));
    QTest::keyClick(first->field(), Qt::Key_Return);
    // The last three entries are true for the focus, false for the first Return and false for the
    // second. The session opened by typing "y" gives no true of its own, since the field never
    // lost the focus.
    EXPECT_EQ(reports, (std::vector<bool>{true, false, true, false, true, false, false}));

    // A refused focus reports nothing.
    reports.clear();
    // The first field's session was ended by the last Return, so moving the focus away here
    // reports nothing either.
    second->field()->setFocus();
    // Two ways of refusing are tried: a disabled field ignores setFocus(), and one with the
    // NoFocus policy does not take the focus from a click.
    first->field()->setEnabled(false);
    first->field()->setFocus(Qt::MouseFocusReason);
    first->field()->setEnabled(true);
    first->field()->setFocusPolicy(Qt::NoFocus);
    QTest::mouseClick(first->field(), Qt::LeftButton);
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(second->field()->hasFocus());
}

TEST(FTextFieldTest, TheWindowGoingAndComingBackLeavesTheSessionOpen) {
    ActiveWindow w;
    std::vector<bool> reports;
    Model a;
    auto* text = new FTextField(QString(), a.binding(), {}, {}, [&](bool f) { reports.push_back(f); });
    w.row->addWidget(text);
    w.show();
    reports.clear();
    text->field()->setFocus(Qt::MouseFocusReason);

    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QApplication::setActiveWindow(&w.window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    ASSERT_TRUE(text->field()->hasFocus());
    // Neither the window's loss of activation nor its return was reported: no false and no second
    // true. The Return below still finds the session open and ends it.
    EXPECT_EQ(reports, std::vector<bool>{true});
    QTest::keyClick(text->field(), Qt::Key_Return);
    EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

TEST(FTextFieldTest, PaddingsApplyOnlyWhileTheFieldIsTallerThanItsText) {
    Model model;
    FTextField text(QString(), model.binding(), dialogStyle);
    text.show();
    NSFTextField* field = text.field();
    field->setGeometry(0, 0, 378, 38);
    EXPECT_EQ(field->textMargins(), QMargins(10, 0, 10, 0));
    // The limit is strict. With a text height of 17, fields of 17 and 14 get no padding and one of
    // 18 gets the full 10, so a tight field gives all its room to the text.
    field->setGeometry(0, 0, 378, field->fontMetrics().height());
    EXPECT_EQ(field->textMargins(), QMargins(0, 0, 0, 0));
    field->setGeometry(0, 0, 378, field->fontMetrics().height() - 3);
    EXPECT_EQ(field->textMargins(), QMargins(0, 0, 0, 0));
    field->setGeometry(0, 0, 378, field->fontMetrics().height() + 1);
    EXPECT_EQ(field->textMargins(), QMargins(10, 0, 10, 0));
}

// Whether the top edge of the field shows the focus colour.
bool ringOnTop(QWidget* field) {
    const QImage image = grabImage(field);
    const QColor ring = field->palette().color(QPalette::Highlight);
    // Samples the middle of the second row, far from the rounded corners, and compares it with the
    // field's own highlight colour, allowing for some blending.
    return near(pixel(image, {image.width() / 2, 1}), ring, 40);
}

TEST(FTextFieldTest, TheRingFollowsTheCellAndTheSwitch) {
    ActiveWindow w;
    Model model;
    auto* text = new FTextField(QString(), model.binding(), dialogStyle);
    w.row->addWidget(text);
    w.show();
    NSFTextField* field = text->field();
    field->setGeometry(0, 0, 200, 38);
    EXPECT_FALSE(ringOnTop(field)) << "no ring without the focus";

    field->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(ringOnTop(field));
    // The corners are rounded with radius 4: the corner pixel stays clear.
    const QImage image = grabImage(field);
    // The wider tolerance makes this check stricter: the corner must differ from the ring colour
    // by more than 60.
    EXPECT_FALSE(near(pixel(image, {0, 0}), field->palette().color(QPalette::Highlight), 60));

    field->cell().focusEnable = false;
    // cell() gives access to the field's own settings, and refreshCell() is called after each
    // change so that the field takes it up.
    field->refreshCell();
    EXPECT_FALSE(ringOnTop(field));

    field->cell().focusEnable = true;
    field->refreshCell();
    // This switch is static and reaches every field in the process, so it is set back below.
    // EXPECT goes on after a failure, so the line that resets it is still reached.
    NSFTextField::setFocusRingsDisabled(true);
    EXPECT_FALSE(ringOnTop(field));
    NSFTextField::setFocusRingsDisabled(false);
    EXPECT_TRUE(ringOnTop(field));
}

}  // namespace
