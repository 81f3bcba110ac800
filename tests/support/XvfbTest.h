// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A GoogleTest fixture with a private X server: skipped when Xvfb is not
// installed. Include it last (after XvfbSession.h's note on Xlib macros).

#include <gtest/gtest.h>

#include "support/XvfbSession.h"

namespace velorin::testing {

class XvfbTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb is not installed";
    }
    // Starts the server, with openbox when asked; call it inside
    // ASSERT_NO_FATAL_FAILURE.
    void startX(bool windowManager) {
        ASSERT_TRUE(x.start());
        if (windowManager) {
            ASSERT_TRUE(x.startWindowManager()) << "openbox did not start";
        }
    }
    XvfbSession x;
};

}  // namespace velorin::testing
