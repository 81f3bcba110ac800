// SPDX-License-Identifier: GPL-3.0-or-later
// Every link and "show in folder" of the windows, on a computer where no
// program can open them (the desktop's opener and file manager are missing):
// each says so in the window, beside the place clicked, with the address or
// the path, and nothing else opens.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/SettingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/desktop/Desktop.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Resources.h"
#include "ui/base/Router.h"
#include "ui/home/HomeToolbar.h"
#include "ui/home/HomeView.h"
#include "ui/home/ToolButtons.h"
#include "ui/home/OutputPanel.h"
#include "ui/library/LibraryGrid.h"
#include "ui/library/LibraryItemDelegate.h"
#include "ui/library/LibraryItemMenu.h"
#include "ui/library/LibraryView.h"
#include "ui/library/models/LibaryViewModel.h"
#include "ui/pickers/PhotoGrid.h"
#include "ui/pickers/SelectPhoneCamView.h"
#include "ui/pickers/WebBackgroundView.h"
#include "ui/settings/UpdateView.h"
#include "ui/shell/MainWindow.h"
#include "ui/widgets/AboutView.h"
#include "ui/widgets/LinkNotice.h"
#include "ui/widgets/QDButton.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
using ui::LinkNotice;
using ui::Resources;

class LinkNoticeTest : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // No file manager over D-Bus, no opener: nothing can open anything.
        desktop::setPrograms({home->path() + "/no-gdbus", home->path() + "/no-xdg-open"});
        window = new ui::MainWindow(new ui::HomeView(model));
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
        // After the start, which reads the folders from the settings.
        snapshots = home->path() + "/Pictures";
        fs::create_directories(snapshots);
        SettingManager::shareSettingManager().setSnapshotDir(snapshots);
        std::ofstream(snapshots + "/shot.png") << "a snapshot";
    }
    void TearDown() override {
        desktop::setPrograms({});
        ShellFixture::TearDown();
    }

    ui::HomeView* homeView() const { return window->findChild<ui::HomeView*>(); }
    // A window of the route `id`, opened as the menus open it; its content.
    template <class View>
    View* openRoute(const char* id) {
        QWidget* opened = ui::Router::shared().open(QStringLiteral("Velorin://") + QLatin1String(id));
        return opened ? qobject_cast<View*>(ui::Router::content(opened)) : nullptr;
    }

    std::string snapshots;
    ui::MainWindow* window = nullptr;
};

// One place: what the person clicks (done by `click`, which answers the
// widget and area the notice must stand by, or no widget where the place
// is gone by then), and the words the notice says.
struct Place {
    const char* name;
    std::function<std::pair<QWidget*, QRect>()> click;
    QString said;
};

// The notice's words, the address or path on a line of its own.
QString linkWords(const std::string& address) {
    return Resources::text("activity_not_opened").arg("\n" + QString::fromStdString(address));
}

TEST_F(LinkNoticeTest, EachLinkAndRevealThatNoProgramOpensSaysSoBesideIt) {
    const std::string profile = "https://unsplash.com/@a-photographer";
    const std::string shot = snapshots + "/shot.png";
    // A button of the phone chooser, which the scene's menu shows.
    auto chooserClick = [&](ui::QDButton* (ui::SelectPhoneCamView::*button)() const) {
        return [&, button] {
            model->scenesModel().setShowSelectPhoneCamera(true);
            QApplication::processEvents();
            ui::QDButton* clicked = (window->findChild<ui::SelectPhoneCamView*>()->*button)();
            clicked->click();
            return std::make_pair<QWidget*, QRect>(clicked, {});
        };
    };
    const std::vector<Place> places{
        {"Help › Velorin Help",
         [&] {
             QMenuBar* bar = window->menuBar();
             QAction* help = bar->actions().at(2);
             help->menu()->actions().at(0)->trigger();
             return std::make_pair<QWidget*, QRect>(bar, bar->actionGeometry(help));
         },
         linkWords(bundle::localizedString("help_url"))},
        {"About › Visit our website",
         [&] {
             auto* about = openRoute<ui::AboutView>("aboutview");
             about->link()->click();
             return std::make_pair<QWidget*, QRect>(about->link(), {});
         },
         linkWords(Resources::text("home_url").toStdString())},
        {"the output panel's How to connect",
         [&] {
             auto* toolbar = homeView()->toolbar();
             QTest::mouseClick(toolbar->pushButton(), Qt::LeftButton);
             ui::QDButton* guide = toolbar->outputPanel()->connectGuide();
             guide->click();
             return std::make_pair<QWidget*, QRect>(guide, {});
         },
         linkWords(bundle::localizedString("how_to_connect_guide"))},
        {"the phone chooser's App Store button", chooserClick(&ui::SelectPhoneCamView::appStoreButton),
         linkWords(Resources::text("appstore_url").toStdString())},
        {"the phone chooser's Google Play button", chooserClick(&ui::SelectPhoneCamView::googlePlayButton),
         linkWords(Resources::text("velorin_google_play").toStdString())},
        {"the phone chooser's Phone not listed?", chooserClick(&ui::SelectPhoneCamView::helpLink),
         linkWords(Resources::text("velorin_open_debug_url").toStdString())},
        {"a photo's credit in Online Backgrounds",
         [&] {
             auto* grid = openRoute<ui::WebBackgroundView>("webbg")->grid();
             // What a click on a photographer's name runs.
             const QRect credit(8, 72, 120, 24);
             grid->openUrl(profile, credit);
             return std::make_pair<QWidget*, QRect>(grid->isVisible() ? grid : nullptr, QRect(credit));
         },
         linkWords(profile)},
        {"the update's download button",
         [&] {
             auto* update = openRoute<ui::UpdateView>("updateview");
             update->model().setShowUpdate(true);
             QApplication::processEvents();
             update->updateButton()->click();
             return std::make_pair<QWidget*, QRect>(update->updateButton(), {});
         },
         linkWords(Resources::text("velorin_product_url").toStdString())},
        {"My Library's Show in Folder",
         [&] {
             model->setShowLibary(true);
             auto* library = qobject_cast<ui::LibraryView*>(homeView()->libraryView());
             EXPECT_TRUE(library);
             if (!library) return std::make_pair<QWidget*, QRect>(nullptr, {});
             auto* items = library->findChild<ui::LibaryViewModel*>();
             EXPECT_TRUE(waitUntil([&] { return items && items->mediaItems().size() == 1; }, 10000));
             QWidget* viewport = library->grid()->viewport();
             const QRect cell = library->grid()->visualRect(items->listModel()->index(0));
             mouseMove(viewport, ui::LibraryItemDelegate::thumbnailRect(cell).center(), Qt::NoButton);
             QTest::mouseClick(viewport, Qt::LeftButton, {}, ui::LibraryItemDelegate::moreButtonRect(cell).center());
             EXPECT_TRUE(waitUntil([&] { return library->itemMenu() != nullptr; }));
             if (library->itemMenu()) library->itemMenu()->showInFinderAction()->trigger();
             return std::make_pair(viewport, cell);
         },
         Resources::text("file_not_shown").arg("\n" + QString::fromStdString(shot))},
    };

    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const auto [anchor, area] = place.click();
        ASSERT_TRUE(waitUntil([] { return LinkNotice::shown() != nullptr; }, 10000)) << "nothing said in the window";
        LinkNotice* notice = LinkNotice::shown();
        EXPECT_EQ(notice->text().toStdString(), place.said.toStdString());
        if (anchor && anchor->isVisible()) {
            // Right above or below what was clicked.
            const QRect clicked(anchor->mapToGlobal((area.isEmpty() ? anchor->rect() : area).topLeft()),
                                (area.isEmpty() ? anchor->rect() : area).size());
            const QRect shown = notice->geometry();
            const int gap = std::min(std::abs(shown.top() - clicked.bottom()), std::abs(clicked.top() - shown.bottom()));
            EXPECT_LE(gap, 12) << "the notice is not beside the place clicked";
        }
        notice->close();
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace velorin::testing
