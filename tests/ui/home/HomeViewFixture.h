// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A home view over the home controller's test fixture (free loopback ports,
// no camera, no extension program), the main queue drained by Qt's loop,
// shown offscreen at a given size and started as the main window starts it.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <memory>

#include "platform/imaging/Image.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/home/HomeView.h"
#include "ui/home/PreviewCanvas.h"

namespace velorin::testing {

class HomeViewFixture : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        home = std::make_unique<ui::HomeView>(model);
    }

    void TearDown() override {
        home.reset();
        ShellFixture::TearDown();
    }

    // Shows the view at `size`, starts the controller and waits for the
    // first show's lists (navigation, chips, the add tile).
    void showAndStart(QSize size = {1074, 602}) {
        home->resize(size);
        home->show();
        home->start();
        ASSERT_TRUE(waitUntil([&] {
            return !model->navigationItems().empty() && !model->tipItems().empty() && !model->scenes().empty();
        }));
        QApplication::processEvents();
    }

    ui::PreviewCanvas* canvas() const { return home->canvas(); }

    // A picture of `size` filled by `paint` (straight BGRA, opaque).
    static imaging::ImageRef picture(QSize size, const std::function<void(QPainter&)>& paint) {
        auto image = imaging::Image::create(size.width(), size.height(), imaging::ImageLayout::bgra,
                                            imaging::AlphaMode::straight);
        QImage view(image->pixels().data, size.width(), size.height(), qsizetype(image->rowBytes()),
                    QImage::Format_ARGB32);
        view.fill(Qt::black);
        QPainter p(&view);
        paint(p);
        return image;
    }
    // A picture whose left and right halves are `left` and `right`.
    static imaging::ImageRef halves(QSize size, QColor left, QColor right) {
        return picture(size, [&](QPainter& p) {
            p.fillRect(QRect(0, 0, size.width() / 2, size.height()), left);
            p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
        });
    }
    static imaging::ImageRef solid(QSize size, QColor colour) {
        return picture(size, [&](QPainter& p) { p.fillRect(QRect(QPoint(), size), colour); });
    }

    std::unique_ptr<ui::HomeView> home;
};

}  // namespace velorin::testing
