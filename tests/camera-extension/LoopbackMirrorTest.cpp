// SPDX-License-Identifier: GPL-3.0-or-later
// The v4l2loopback mirror with a file or a pipe standing in for the node, and
// the watch that starts and stops it as the node comes and goes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "camera-extension/ExtensionProvider.h"
#include "camera-extension/LoopbackMirror.h"
#include "camera-extension/LoopbackWatch.h"
#include "platform/log/Log.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/privileged/Privileged.h"
#include "platform/sysext/SystemExtensions.h"
#include "support/Eventually.h"
#include "support/FakeLoopbackMachine.h"

namespace velorin {
namespace {

// The first tests take the parts one by one: frames converted and written to a file or an unread
// pipe, the search for a node by card name, and a folder watch that reports a node coming and
// going. The later ones join them in a running provider, which opens a writer when the node turns
// up and sends placeholder frames into it. Reports can arrive on another thread, so the tests poll
// with a time limit, and what a callback fills is declared before the object that calls it. YUYV
// takes two bytes per pixel: 1920 * 1080 * 2 = 4,147,200.
constexpr std::size_t kFrameBytes = 1920 * 1080 * 2;

// Fills the picture with one colour, given as 0xAARRGGBB, which lies in memory as B, G, R, A on a
// little-endian machine. It goes row by row because bytesPerRow may exceed width * 4. Of the three
// times only the middle one, the presentation time, is set.
media::SampleBufferRef frame(uint32_t bgra, int width = 1920, int height = 1080) {
    auto pb = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y) std::fill_n(reinterpret_cast<uint32_t*>(pb->baseAddress() + y * pb->bytesPerRow()), width, bgra);
    return media::SampleBuffer::createForImageBuffer(pb, {media::Time::invalid(), media::host::now(), media::Time::invalid()});
}

TEST(LoopbackMirror, WritesWholeYuyvFramesToTheWriter) {
    const std::string path = std::filesystem::temp_directory_path() / ("mirror-" + std::to_string(getpid()));
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    LoopbackMirror mirror(std::make_unique<DescriptorFrameWriter>(fd), 1920, 1080);
    struct Case {
        uint32_t bgra;
        uint8_t y, u, v;
    };
    // These are video-range BT.601 values. Black and white are Y 16 and 235 with neutral chroma
    // 128. For pure red, Y is 16 + 65.5, about 82, U is 128 - 37.8, about 90, and V is 128 + 112 =
    // 240.
    const Case cases[] = {{0xFF000000u, 16, 128, 128}, {0xFFFFFFFFu, 235, 128, 128}, {0xFFFF0000u, 82, 90, 240}};
    for (const auto& c : cases) mirror.write(frame(c.bgra));
    {
        log::Capture capture;
        mirror.write(frame(0xFF000000u, 640, 480));  // another size: skipped with one line
        mirror.write(frame(0xFF000000u, 640, 480));
        EXPECT_EQ(capture.countContaining("skipped a frame"), 1u);
    }
    // The two skipped frames neither count nor leave bytes behind: the file holds exactly three
    // frames.
    EXPECT_EQ(mirror.framesWritten(), 3u);
    ASSERT_EQ(std::filesystem::file_size(path), 3 * kFrameBytes);
    std::vector<uint8_t> data(3 * kFrameBytes);
    const int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(read(in, data.data(), data.size()), ssize_t(data.size()));
    close(in);
    for (std::size_t i = 0; i < 3; ++i) {
        // Skips i whole frames, then 540 rows of 1920 * 2 = 3840 bytes, then 960 pixels of two
        // bytes. The column must be even, because a group of four bytes covers two pixels and
        // starts at an even one.
        const uint8_t* f = data.data() + i * kFrameBytes + 540 * 3840 + 960 * 2;  // Y0 U Y1 V
        EXPECT_NEAR(f[0], cases[i].y, 2) << i;
        EXPECT_NEAR(f[1], cases[i].u, 2) << i;
        EXPECT_NEAR(f[2], cases[i].y, 2) << i;
        EXPECT_NEAR(f[3], cases[i].v, 2) << i;
    }
    std::filesystem::remove(path);
}

TEST(LoopbackMirror, AFullReaderNeverBlocksTheFrameRoad) {
    int fds[2];
    // A pipe's default buffer is far smaller than a frame of about 4 MB, so without a reader not
    // even the first frame fits.
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    LoopbackMirror mirror(std::make_unique<DescriptorFrameWriter>(fds[1]), 1920, 1080);
    log::Capture capture;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) mirror.write(frame(0xFF000000u));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // never waits for the reader
    EXPECT_EQ(mirror.framesWritten(), 0u);  // nobody reads: every frame dropped
    // Five dropped frames may leave one line at most, so a stuck reader does not flood the log.
    EXPECT_LE(capture.countContaining("mirror wrote"), 1u);
    // The read end stays open until the writes are over: writing to a pipe without a reader raises
    // SIGPIPE, which by default ends the process.
    close(fds[0]);
}

TEST(LoopbackNode, FoundOnlyByDriverAndCardName) {
    const auto folder = std::filesystem::temp_directory_path() / ("nodes-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // Two names have the usual form of a node and one has no number. A search that went by file
    // name alone would report one of them.
    for (const char* name : {"video0", "video12", "videoX"}) {
        const int fd = open((folder / name).c_str(), O_WRONLY | O_CREAT, 0600);
        close(fd);
    }
    EXPECT_FALSE(LoopbackNode::find("Velorin IO", folder));  // plain files answer no capability query
    // A missing folder gives no node, not an exception.
    EXPECT_FALSE(LoopbackNode::find("Velorin IO", folder / "missing"));
    std::filesystem::remove_all(folder);
}

TEST(LoopbackNode, RealNodeTakesTheFormat) {
    const auto node = LoopbackNode::find("Velorin IO");
    if (!node)
        GTEST_SKIP() << "no v4l2loopback node with card \"Velorin IO\" here (modprobe v4l2loopback exclusive_caps=1 "
                        "card_label=\"Velorin IO\" to run this test)";
    auto writer = LoopbackNode::open(*node, 1920, 1080);
    ASSERT_TRUE(writer);
    LoopbackMirror mirror(std::move(writer), 1920, 1080);
    mirror.write(frame(0xFF000000u));
    EXPECT_EQ(mirror.framesWritten(), 1u);
}

// A folder standing in for /dev, where a plain file named video7 stands for
// the camera's node (plain files answer no capability query).
struct NodeFolder {
    // path is declared further down but already has its value here, because members are
    // initialised before the constructor's body runs.
    NodeFolder() { std::filesystem::create_directories(path); }
    ~NodeFolder() { std::filesystem::remove_all(path); }
    std::string node() const { return path + "/video7"; }
    // The temporary stream closes at the end of the statement, so the file exists with its one
    // byte when make() returns.
    void make(const std::string& name = "video7") const { std::ofstream(path + "/" + name).put('x'); }
    void remove(const std::string& name = "video7") const { std::filesystem::remove(path + "/" + name); }
    // The finder captures nothing and works from the folder it is handed, so it does not depend on
    // this object. It looks for video7 alone; other files in the folder leave its answer
    // unchanged.
    LoopbackWatch::Options options() const {
        return {path, [](const std::string& folder) -> std::optional<std::string> {
                    const std::string node = folder + "/video7";
                    if (std::filesystem::exists(node)) return node;
                    return std::nullopt;
                }};
    }
    // The process id keeps test runs side by side apart. Within one process every NodeFolder has
    // the same path, so two must not live at once: the first destructor would delete the other's
    // files.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("velorin-dev-" + std::to_string(getpid()))).string();
};

// The watch's callback adds to seen while the test thread reads it, hence the mutex around each
// access. An empty entry means that the node has gone.
struct Reports {
    std::mutex mutex;
    std::vector<std::optional<std::string>> seen;
    std::size_t size() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    // Returns a copy, which stays valid after the lock is released even if a new report makes the
    // vector grow.
    std::optional<std::string> at(std::size_t i) {
        std::lock_guard lock(mutex);
        return seen.at(i);
    }
};

TEST(LoopbackWatch, ReportsTheNodeWhenItAppearsAndWhenItGoes) {
    NodeFolder dev;
    Reports reports;
    auto watch = std::make_unique<LoopbackWatch>(dev.options(), [&](const std::optional<std::string>& node) {
        std::lock_guard lock(reports.mutex);
        reports.seen.push_back(node);
    });
    ASSERT_TRUE(watch->watching());
    EXPECT_EQ(reports.size(), 0u);  // nothing there yet: nothing to say

    dev.make();
    // Each change waits for its report before the next one is made; a file made and removed in
    // quick succession could otherwise pass unnoticed.
    ASSERT_TRUE(test::eventually([&] { return reports.size() == 1; }));
    EXPECT_EQ(reports.at(0), dev.node());
    // A wrong report about this file would land at index 1, where the test expects the empty one.
    dev.make("video3");  // another node: the answer stays
    dev.remove();
    ASSERT_TRUE(test::eventually([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports.at(1), std::nullopt);
    dev.make();
    ASSERT_TRUE(test::eventually([&] { return reports.size() == 3; }));
    EXPECT_EQ(reports.at(2), dev.node());
    // The first watch ends here while video7 is still in the folder, which the second watch needs
    // to find at its start.
    watch.reset();

    // A node there at the start is reported before the watch is made.
    Reports atStart;
    LoopbackWatch again(dev.options(), [&](const std::optional<std::string>& node) { atStart.seen.push_back(node); });
    ASSERT_EQ(atStart.seen.size(), 1u);
    EXPECT_EQ(atStart.seen[0], dev.node());
}

// Counts the whole frames written through it.
struct CountingWriter : FrameWriter {
    // The count is shared so that the test can go on reading it after the mirror has dropped its
    // writer.
    explicit CountingWriter(std::shared_ptr<std::atomic<int>> frames) : frames(std::move(frames)) {}
    bool writeFrame(const uint8_t*, std::size_t size) override {
        // A write of another size still returns true but is not counted, so partial frames would
        // show up as a count that does not grow.
        if (size == kFrameBytes) ++*frames;
        return true;
    }
    std::shared_ptr<std::atomic<int>> frames;
};

TEST(LoopbackWatch, TheExtensionMirrorsIntoANodeLoadedAfterItStartedUntilTheNodeGoes) {
    NodeFolder dev;
    std::mutex mutex;
    std::vector<std::string> opened;
    auto frames = std::make_shared<std::atomic<int>>(0);
    // Made last, so that its watch ends before what it reports into goes.
    auto ext = ExtensionProviderSource::create(nullptr, "VelorinXExtensionMirrorTest");
    // The provider gets two things: where and how to look for the node, and a function that opens
    // a writer for the path found. That function locks because it may run on another thread than
    // the test's.
    ext->startLoopbackMirror({dev.options(), [&](const std::string& node) -> std::unique_ptr<FrameWriter> {
                                  std::lock_guard lock(mutex);
                                  opened.push_back(node);
                                  return std::make_unique<CountingWriter>(frames);
                              }});
    EXPECT_FALSE(ext->mirroredNode());

    // The module is loaded: the camera's frames (its placeholder, nobody
    // feeds it) go into the node.
    dev.make();
    ASSERT_TRUE(test::eventually([&] { return ext->mirroredNode() == dev.node() && ext->mirroredFrames() >= 3; }));

    // It is unloaded: the mirror stops, and so do the frames.
    dev.remove();
    ASSERT_TRUE(test::eventually([&] { return !ext->mirroredNode(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a frame in flight may still land
    const int stopped = frames->load();
    // At 30 frames per second, 300 ms would bring about nine frames, so a mirror still running
    // would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(frames->load(), stopped);

    // Loaded again: a new writer, frames again.
    dev.make();
    ASSERT_TRUE(test::eventually([&] { return ext->mirroredFrames() >= 3; }));
    // Being the last local, the lock is released before ext is destroyed. Held longer, it could
    // block an opening call that ext's end has to wait for.
    std::lock_guard lock(mutex);
    EXPECT_EQ(opened, (std::vector<std::string>{dev.node(), dev.node()}));
}

// Switching the output on with no node: the activation asks the
// administrator once, the helper's work makes the node in the stand-in
// machine, and the running extension's watch starts mirroring into it.
TEST(LoopbackWatch, AnActivationThatSetsUpTheNodeStartsTheMirror) {
    NodeFolder base;
    const std::string root = base.path + "/root";
    std::filesystem::create_directories(root + "/dev");
    test::installFakeModule(root);
    // The activated program only sleeps, so that there is a live process to manage; the mirroring
    // is done by the provider in this process.
    test::writeFile(base.path + "/bin/VelorinXExtension", "#!/bin/sh\nexec sleep 60\n");
    test::writeFile(base.path + "/bin/velorin-loopback-setup", "#!/bin/sh\nexit 99\n");
    for (const char* name : {"/bin/VelorinXExtension", "/bin/velorin-loopback-setup"})
        std::filesystem::permissions(base.path + name, std::filesystem::perms::owner_all);
    auto administrator = std::make_shared<test::FakeAdministrator>();
    administrator->root = root;
    // The runner is global to the process, so it has to be in place before the request and is
    // taken out again below, before later tests run.
    privileged::setRunner(administrator);

    auto frames = std::make_shared<std::atomic<int>>(0);
    auto ext = ExtensionProviderSource::create(nullptr, "VelorinXExtensionNodeSetupTest");
    LoopbackWatch::Options watch{root + "/dev", [](const std::string& dev) {
                                     // The watch passes the dev folder, but the finder wants the
                                     // machine's root, one level up.
                                     return test::findFakeNode(std::filesystem::path(dev).parent_path().string());
                                 }};
    ext->startLoopbackMirror({watch, [&](const std::string&) -> std::unique_ptr<FrameWriter> {
                                  return std::make_unique<CountingWriter>(frames);
                              }});
    EXPECT_FALSE(ext->mirroredNode());

    sysext::Manager::Options options;
    options.extensionFolder = base.path + "/bin";
    options.stateFile = base.path + "/data/SystemExtensions.state";
    options.loopback.cardName = sysext::kLoopbackCardName;
    options.loopback.root = root;
    options.loopback.findNode = [root] { return test::findFakeNode(root); };
    sysext::Manager manager(options);
    manager.submitRequest(sysext::Request::activationRequest("VelorinXExtension", nullptr));

    // Both the node's path and at least three frames are required, so a mirror that opens but
    // never writes does not pass.
    ASSERT_TRUE(test::eventually([&] { return ext->mirroredNode() == root + "/dev/video0" && ext->mirroredFrames() >= 3; },
                                 std::chrono::seconds(10)));
    EXPECT_EQ(administrator->prompts(), 1u);
    privileged::setRunner(nullptr);
    // The sleeping program would outlive the test, so it is killed, and waitpid collects it so
    // that no zombie remains.
    if (const pid_t pid = manager.pidOf("VelorinXExtension")) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ext.reset();
}

}  // namespace
}  // namespace velorin
