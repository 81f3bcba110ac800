// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The running application whose camera GStreamer programs read through
// velorinvirtualcamsrc. The plug-in output installs the element into
// GStreamer's plug-in folder when a program starts reading: the application
// runs in a mount namespace of its own, in which a folder of the test stands
// in for that folder.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {

class PluginFolderEndToEnd : public AppEndToEnd {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !std::filesystem::exists("/usr/bin/unshare"))
            GTEST_SKIP() << "a private plug-in folder needs root";
        if (!AppSession::run({"gst-launch-1.0", "--version"}).succeeded()) GTEST_SKIP() << "no gst-launch-1.0";
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        pluginFolder = session.home() + "/gstreamer-1.0";
        std::filesystem::create_directories(pluginFolder);
    }

    // Starts the application with the test's folder over GStreamer's plug-in
    // folder, its main window in the screen's corner.
    void launch() {
        app = std::make_unique<AppProcess>(
            "/usr/bin/unshare",
            std::vector<std::string>{"--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount --bind \"$0\" \"$1\" && exec \"$2\"", pluginFolder,
                                     VELORIN_GST_PLUGIN_DIR, VELORIN_APP},
            session.home() + "/app.log");
        ASSERT_NO_FATAL_FAILURE(mainInTheCorner(*app, main, bar));
    }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    std::string pluginFolder;
};

}  // namespace velorin::testing
