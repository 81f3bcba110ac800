// SPDX-License-Identifier: GPL-3.0-or-later
// The camera of a new home whose scene is empty (no camera, no background,
// no brand), against the running application under Xvfb with openbox, read
// through velorinvirtualcamsrc by a GStreamer program: the first program to
// read it gets black at the composition's usual size.
#include <gtest/gtest.h>

#include "tests/app/PluginReader.h"
// Last: it removes Xlib's macros.
#include "tests/app/PluginFolderEndToEnd.h"

namespace velorin::testing {
namespace {

using EmptyScene = PluginFolderEndToEnd;

QImage imageOf(const media::PixelBufferRef& frame) {
    return QImage(frame->baseAddress(), frame->width(), frame->height(), int(frame->bytesPerRow()),
                  QImage::Format_ARGB32)
        .convertToFormat(QImage::Format_RGB32);
}

// Before any picture was composed, the first reader of the camera gets
// frames (its pipeline prerolls), black at 1280 x 720.
TEST_F(EmptyScene, TheFirstReaderOfTheCameraGetsBlackAtTheUsualSize) {
    ASSERT_NO_FATAL_FAILURE(launch());
    PluginReader reader(session.home());
    ASSERT_TRUE(reader.read(10, std::chrono::seconds(20))) << reader.why() << "\n" << app->log();
    std::printf("[ measure ] the first reader's frames: %dx%d\n", reader.width(), reader.height());
    EXPECT_EQ(reader.width(), 1280);
    EXPECT_EQ(reader.height(), 720);
    const auto frame = reader.lastFrame();
    ASSERT_TRUE(frame);
    const QImage picture = imageOf(frame);
    int lit = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4) lit += qGray(picture.pixel(x, y)) > 12;
    EXPECT_EQ(lit, 0) << "not black";
}

}  // namespace
}  // namespace velorin::testing
