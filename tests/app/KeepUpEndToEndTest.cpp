// SPDX-License-Identifier: GPL-3.0-or-later
// A computer that cannot keep up with the effects at the phone's pace,
// against the running application under Xvfb with openbox: the application
// is confined to one core, beside two processes that spin on it, as a busy
// computer would leave it (their work at the effects' priority, below the
// decoder's); the phone (the test's, at its own pace) and the camera's
// reader run on the other cores. The phone's sends keep its rate,
// the delay from the phone to the camera stays bounded and does not grow,
// and the preview says the computer cannot keep up. (That the notice goes
// once the load allows again is the pace watch's own test: a computer shared
// with other work cannot promise the effects' pace back in a given time.)
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/PhoneToCamera.h"
#include "tests/app/StreamingPeer.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// Processes that spin on one core until they are ended.
class CoreSpinners {
public:
    CoreSpinners(int core, int count, int niceness = 0) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                sched_setaffinity(0, sizeof one, &one);
                if (niceness != 0 && nice(niceness) == -1) _exit(1);
                for (;;) __asm__ volatile("");  // spins, never optimised away
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~CoreSpinners() { stop(); }
    void stop() {
        for (pid_t pid : pids_) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pids_.clear();
    }

private:
    std::vector<pid_t> pids_;
};

// The cores this process may run on.
std::vector<int> allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set)) cores.push_back(c);
    return cores;
}
bool runOn(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cores) CPU_SET(c, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}
// The warning stripe of a notice in the preview (the palette's WarningText).
bool showsNotice(const QImage& main) { return pixelsNear(main, qRgb(0xFF, 0x21, 0x49), 16, main.rect()) > 100; }

// The lines of a log that hold `fragment`.
std::string linesWith(const std::string& log, const std::string& fragment) {
    std::string found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find(fragment) != std::string::npos) found += line + "\n";
    return found;
}

// The median delay of the pictures taken within [from, to) of a stretch.
double medianDelayBetween(const PhoneToCamera::Figures& figures, double from, double to) {
    std::vector<double> ms;
    for (const auto& [t, delay] : figures.delays)
        if (t >= from && t < to) ms.push_back(delay);
    if (ms.empty()) return 0;
    std::nth_element(ms.begin(), ms.begin() + std::ptrdiff_t(ms.size() / 2), ms.end());
    return ms[ms.size() / 2];
}

TEST_F(AppEndToEnd, AComputerThatCannotKeepUpWithBlurSkipsPicturesKeepsTheDelayAndSaysSo) {
    const std::vector<int> cores = allowedCores();
    if (cores.size() < 2) GTEST_SKIP() << "the test needs two cores: one for the application, one for the phone";
    const int appCore = cores.back();
    const std::vector<int> others(cores.begin(), cores.end() - 1);
    const ScopedVariable plugins = PluginFrameWatcher::privatePluginFolder(session.home());

    H264StreamMaker::Options options;
    options.width = 1280;
    options.height = 720;
    options.fps = 30;
    options.keyInterval = 30;
    options.stampIndex = true;
    const auto pictures = encodePhonePictures(options, 150);
    ASSERT_EQ(pictures.size(), 150u);

    // The application (and the camera extension it starts) on one core; the
    // test's own threads, made after, on the others.
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_TRUE(runOn({appCore}));
    startInTheCorner(app, main, bar);
    ASSERT_TRUE(runOn(others));
    ASSERT_FALSE(HasFatalFailure());
    startedExtension(*app);
    ASSERT_TRUE(waitForDiscovery(*app));

    PacedPhone phone(pictures, options.fps);
    ASSERT_TRUE(phone.connect(kDiscoveryPort, kDataChannelPort)) << app->log();
    phone.start();
    PhoneToCamera road(phone);
    ASSERT_TRUE(road.open());
    ASSERT_TRUE(test::eventually([&] { return road.camera().framesSince({}, true) > 0; }, 20s))
        << "the camera does not show the phone\n" << app->log();

    QPoint blur(-1, -1);
    ASSERT_TRUE(test::eventually([&] { return (blur = blurCell(session.picture(main))).x() >= 0; }, 10s))
        << "no Blur cell in the Effects grid";
    clickAt(main, blur.x(), blur.y());
    pointerAway();
    ASSERT_TRUE(app->waitForLog("AI convolutions", 20s)) << app->log();

    // Two busy programs beside it on its core, at the normal priority.
    CoreSpinners spinners(appCore, 2);
    ASSERT_TRUE(app->waitForLog("The computer cannot keep up with the effects at 1280 x 720", 30s)) << app->log();
    EXPECT_TRUE(showsNotice(waitForPicture(main, showsNotice, 5s))) << "no notice in the preview";
    EXPECT_FALSE(session.screenshot(main, "app_cannot_keep_up").empty());

    // Ten seconds while the effects cannot keep up.
    const auto from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(10s);
    const auto to = std::chrono::steady_clock::now();
    const bool noticeThroughout = showsNotice(session.picture(main));
    spinners.stop();
    std::this_thread::sleep_for(2s);  // the pictures taken last are on their way
    const auto figures = road.figures(from, to);
    const double early = medianDelayBetween(figures, 0, 3), late = medianDelayBetween(figures, 7, 10);
    const std::string said = "camera " + std::to_string(figures.shownPerSecond) + "/s, sends " +
                             std::to_string(figures.sendsPerSecond) + "/s, delay median " +
                             std::to_string(figures.medianMs) + " ms, p99 " + std::to_string(figures.p99Ms) +
                             " ms, early " + std::to_string(early) + " ms, late " + std::to_string(late) + " ms\n" +
                             linesWith(app->log(), "keep") + linesWith(app->log(), "behind the phone");
    std::printf("%s\n", said.c_str());
    EXPECT_TRUE(noticeThroughout) << said;
    // The phone keeps its pace: the link takes its sends as they come.
    EXPECT_GE(figures.sendsPerSecond, 27.0) << said;
    // Pictures still come, fewer than the phone sends, and none waits long.
    EXPECT_GT(figures.shownPerSecond, 0.5) << said;
    EXPECT_LT(figures.shownPerSecond, 0.75 * options.fps) << said;
    EXPECT_LT(figures.p99Ms, 1500.0) << said;
    EXPECT_LT(late, early + 300.0) << "the delay grows: " << said;

    phone.stop();
    EXPECT_TRUE(app->running()) << app->log();
}

}  // namespace
}  // namespace velorin::testing
