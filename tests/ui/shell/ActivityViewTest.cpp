// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>

#include "platform/bundle/Bundle.h"
#include "tests/ui/support/StandInOpener.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Resources.h"
#include "ui/shell/ActivityView.h"
#include "ui/widgets/QDButton.h"

using namespace velorin;
using namespace velorin::ui;
using namespace velorin::testing;

namespace {

// The dialog in a window of its own, as its route opens it.
struct ActivityWindow {
    QPointer<QWidget> window = new QWidget(nullptr, Qt::Window);
    ActivityView* view = new ActivityView;
    ActivityWindow() {
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view);
        window->show();
    }
    ~ActivityWindow() { delete window.data(); }
    bool closed() { return waitUntil([&] { return window.isNull(); }); }
};

// The bundle's texts with the promotion link replaced, while it lives.
class LinkText {
public:
    explicit LinkText(const QString& link) : saved_(qEnvironmentVariable("VELORIN_RESOURCES")) {
        const QString real = QString::fromStdString(bundle::resourcesFolder());
        QDir().mkpath(folder_.filePath(QStringLiteral("strings")));
        QFile::link(real + QStringLiteral("/images"), folder_.filePath(QStringLiteral("images")));
        QFile file(folder_.filePath(QStringLiteral("strings/en.json")));
        if (file.open(QIODevice::WriteOnly)) {
            const QByteArray escaped = link.toUtf8().replace('\\', "\\\\").replace('"', "\\\"");
            file.write("{\"virtual_bg_test_url\": \"" + escaped + "\", \"activity_btn\": \"Try it now\"}");
        }
        file.close();
        qputenv("VELORIN_RESOURCES", folder_.path().toUtf8());
        Resources::clearCache();
    }
    ~LinkText() {
        qputenv("VELORIN_RESOURCES", saved_.toUtf8());
        Resources::clearCache();
    }

private:
    QString saved_;
    QTemporaryDir folder_;
};

TEST(ActivityViewTest, PictureAndButtonEachOpenTheLinkOnceAndClose) {
    for (const bool viaPicture : {true, false}) {
        SCOPED_TRACE(viaPicture ? "picture" : "button");
        StandInOpener opener;
        ActivityWindow w;
        EXPECT_EQ(w.view->width(), ActivityView::kWidth);
        QDButton* target = viaPicture ? w.view->picture() : w.view->button();
        QTest::mouseClick(target, Qt::LeftButton);
        EXPECT_EQ(opener.opened(), QStringList{Resources::text("virtual_bg_test_url")});
        EXPECT_TRUE(w.closed());
    }
}

TEST(ActivityViewTest, ALinkThatIsNoWebAddressOpensNothingAndCloses) {
    for (const char* link : {"not a link", "mailto:someone@velorin.example", "file:///etc/passwd", ""}) {
        SCOPED_TRACE(link);
        LinkText text((QString::fromUtf8(link)));
        StandInOpener opener;
        ActivityWindow w;
        QTest::mouseClick(w.view->button(), Qt::LeftButton);
        EXPECT_TRUE(opener.opened().isEmpty());
        EXPECT_TRUE(w.closed());
    }
}

TEST(ActivityViewTest, TheButtonShowsPressedOverHoveredOverNormal) {
    ActivityWindow w;
    QDButton* button = w.view->button();
    EXPECT_EQ(button->size(), QSize(260, 50));
    auto colour = [&] { return pixel(grabImage(button), {40, 25}); };
    EXPECT_TRUE(near(colour(), QColor(0x15, 0xAF, 0xEB), 6)) << "btn_normal";
    mouseEnter(button, {40, 25});
    EXPECT_TRUE(near(colour(), QColor(0x4C, 0xC6, 0xF5), 6)) << "btn_hover";
    mousePress(button, {40, 25});
    EXPECT_TRUE(near(colour(), QColor(0x0A, 0x7D, 0xAD), 6)) << "btn_press";
    mouseMove(button, {400, 25});
    EXPECT_TRUE(near(colour(), QColor(0x0A, 0x7D, 0xAD), 6)) << "pressed outside";
}

TEST(ActivityViewTest, TheClosedHandIsThePicturesOwnAndLeavesNothingBehind) {
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        ActivityWindow w;
        EXPECT_EQ(w.view->picture()->cursor().shape(), Qt::ClosedHandCursor);
        mouseEnter(w.view->picture(), {50, 50});
        mouseLeave(w.view->picture());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(w.window->cursor().shape(), Qt::ArrowCursor);
        EXPECT_EQ(w.view->cursor().shape(), Qt::ArrowCursor);
    }
    StandInOpener opener;
    ActivityWindow w;
    mouseEnter(w.view->picture(), {50, 50});
    QTest::mouseClick(w.view->picture(), Qt::LeftButton, Qt::NoModifier, {50, 50});
    EXPECT_TRUE(w.closed());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
