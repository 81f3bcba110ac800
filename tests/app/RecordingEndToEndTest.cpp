// SPDX-License-Identifier: GPL-3.0-or-later
// Recordings made from the toolbar of the running application, under Xvfb
// with openbox. Of a test window that shows a clock: what a crash leaves (the
// application killed with SIGKILL, or the record folder read at a moment as a
// crash at that moment would leave it), measured against the clock in the
// last picture, and the track headers of a recording stopped from the
// toolbar. Onto a disk that fills up: the notice in the main window, the file
// kept, none from a start on the full disk, and the library's pictures. Of
// the brand alone: the recording's pictures and a snapshot have the frame's
// size with the logo in its corner.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "core/ConfigDb.h"
#include "support/DiscPicture.h"
#include "support/Eventually.h"
#include "support/FuseDisk.h"
#include "support/MediaProbe.h"
#include "support/PulseServer.h"
#include "tests/app/CameraReader.h"
#include "tests/app/GuiThreadProbe.h"
#include "tests/app/StreamingPeer.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The clock window's frame, in a colour nothing of the application draws.
constexpr uint32_t kFrameColour = 0xC83CB4;
const QRgb kFrameRgb = qRgb(0xC8, 0x3C, 0xB4);

// A window that shows the time since it was made, in steps of 10 ms, as two
// rows of black and white cells (the count and its complement) on a frame
// of kFrameColour. Each change is drawn into a pixmap and copied in one
// request, so a capture never sees half of it.
class ClockWindow {
public:
    static constexpr int kWidth = 640, kHeight = 360, kBits = 16;
    static constexpr int kCellsLeft = 40, kCellWidth = 35, kRowTop[2] = {60, 200}, kRowHeight = 100;

    ClockWindow(XvfbSession& x, int left, int top) : started_(Clock::now()) {
        id_ = x.createWindow({left, top, kWidth, kHeight, kFrameColour, "ClockWindow"});
        painter_ = std::thread([this, name = x.name()] { paint(name); });
    }
    ~ClockWindow() {
        done_ = true;
        if (painter_.joinable()) painter_.join();
    }
    unsigned long id() const { return id_; }
    // Milliseconds since the window was made.
    int64_t now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    }
    Clock::time_point at(int64_t ms) const { return started_ + std::chrono::milliseconds(ms); }

    // The time a picture of the window shows (RGB rows, the window anywhere
    // in it, scaled); -1 when it shows none that holds together.
    static int64_t read(const uint8_t* rgb, int width, int height) {
        int x0 = width, y0 = height, x1 = -1, y1 = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = rgb + 3 * (std::size_t(y) * width + x);
                if (near(qRgb(p[0], p[1], p[2]), kFrameRgb, 40)) {
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
                }
            }
        if (x1 - x0 < kWidth / 8 || y1 - y0 < kHeight / 8) return -1;
        const double sx = double(x1 - x0 + 1) / kWidth, sy = double(y1 - y0 + 1) / kHeight;
        uint32_t rows[2] = {0, 0};
        for (int row = 0; row < 2; ++row)
            for (int bit = 0; bit < kBits; ++bit) {
                const int x = x0 + int((kCellsLeft + bit * kCellWidth + kCellWidth / 2) * sx);
                const int y = y0 + int((kRowTop[row] + kRowHeight / 2) * sy);
                const uint8_t* p = rgb + 3 * (std::size_t(y) * width + x);
                if (p[0] + p[1] + p[2] > 3 * 128) rows[row] |= 1u << bit;
            }
        if ((rows[0] ^ rows[1]) != (1u << kBits) - 1) return -1;
        return int64_t(rows[0]) * 10;
    }

private:
    void paint(const std::string& name) {
        ::Display* d = XOpenDisplay(name.c_str());
        if (!d) return;
        const Pixmap picture = XCreatePixmap(d, id_, kWidth, kHeight, unsigned(DefaultDepth(d, DefaultScreen(d))));
        GC gc = XCreateGC(d, picture, 0, nullptr);
        int64_t shown = -1;
        while (!done_) {
            const int64_t count = now() / 10;
            if (count != shown) {
                shown = count;
                XSetForeground(d, gc, kFrameColour);
                XFillRectangle(d, picture, gc, 0, 0, kWidth, kHeight);
                for (int row = 0; row < 2; ++row)
                    for (int bit = 0; bit < kBits; ++bit) {
                        const bool set = ((count >> bit) & 1) != (row == 1);
                        XSetForeground(d, gc, set ? 0xFFFFFF : 0x000000);
                        XFillRectangle(d, picture, gc, kCellsLeft + bit * kCellWidth, kRowTop[row], kCellWidth - 3,
                                       kRowHeight);
                    }
                XCopyArea(d, picture, id_, gc, 0, 0, kWidth, kHeight, 0, 0);
                XFlush(d);
            }
            std::this_thread::sleep_for(2ms);
        }
        XFreeGC(d, gc);
        XFreePixmap(d, picture);
        XCloseDisplay(d);
    }

    Clock::time_point started_;
    unsigned long id_ = 0;
    std::atomic<bool> done_{false};
    std::thread painter_;
};

// The clock of every picture of a movie, in order (-1 where none reads).
std::vector<int64_t> clockOfPictures(const std::string& path) {
    constexpr int w = 320, h = 180;
    const std::string command =
        "ffmpeg -nostdin -v quiet -i '" + path + "' -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
        " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    std::vector<int64_t> clocks;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return clocks;
    std::vector<uint8_t> frame(std::size_t(w) * h * 3);
    while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size())
        clocks.push_back(ClockWindow::read(frame.data(), w, h));
    pclose(pipe);
    return clocks;
}

// What ffmpeg reports while it decodes the movie, but for a last fragment
// that a crash cut short (the fragments before it play).
std::string decodeFaults(const std::string& path) {
    std::istringstream lines(test::decodeErrors(path));
    std::string faults;
    for (std::string line; std::getline(lines, line);)
        if (line.find("partial file") == std::string::npos) faults += line + "\n";
    return faults;
}

// The movies of a folder, each with its size, but for those named in `known`.
std::vector<std::pair<std::string, uintmax_t>> movies(const std::string& folder,
                                                      const std::set<std::string>& known = {}) {
    std::vector<std::pair<std::string, uintmax_t>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && (ext == ".mp4" || ext == ".mov") && !known.count(entry.path().filename()))
            found.emplace_back(entry.path().string(), entry.file_size());
    }
    return found;
}

struct Recorded {
    std::string format;
    bool microphone;
};

void PrintTo(const Recorded& r, std::ostream* out) {
    *out << r.format << (r.microphone ? " with" : " without") << " microphone";
}

// The record notice's stripe.
const QRgb kNoticeStripe = qRgb(0xFF, 0x21, 0x49);

// The application with its recording settings, the toolbar's recording
// buttons found in the main window's picture, and the record notice.
class RecordingApp : public AppEndToEnd {
protected:
    // The settings a person chose before: where and in what to record; a
    // brand picture, when given, so that the composition shows it.
    void chooseSettings(const std::string& folder, const std::string& format, const std::string& brand = {}) {
        const std::string config = session.dataFolder() + "/Velorin/Config";
        fs::create_directories(config);
        fs::copy_file(std::string(VELORIN_BINARY_DIR) + "/resources/ConfigData.db3", config + "/ConfigData.sqlite3");
        ConfigDb settings(config + "/ConfigData.sqlite3");
        ASSERT_TRUE(settings.isOpen());
        settings.set("RecordDir", folder);
        settings.set("RecordFormat", format);
        if (!brand.empty()) {
            settings.set("BrandOpen", "open");
            settings.set("BrandFilePath", brand);
        }
    }

    QPoint recordButton(unsigned long main) { return recordButtonCentre(session.picture(main), bar); }
    QPoint recordingTime(unsigned long main) { return recordingTimeCentre(session.picture(main), bar); }
    // Presses record; false when the toolbar did not turn to recording.
    bool pressRecord(unsigned long main) {
        const QPoint record = recordButton(main);
        if (record.x() < 0) return false;
        pressedAt = clock ? clock->now() : 0;
        clickAt(main, record.x(), record.y());
        return test::eventually([&] { return recordingTime(main).x() >= 0; }, 5s);
    }
    // Clicks the stop button of the recording controls, left of the time;
    // false when there is none.
    bool clickStop(unsigned long main) {
        const QImage p = session.picture(main);
        const QPoint time = recordingTime(main);
        if (time.x() < 0) return false;
        // The controls: pause, stop, then the time, in a capsule.
        int left = time.x();
        while (left > 0 && !near(p.pixel(left, time.y()), kGround, 3)) --left;
        clickAt(main, left + 4 + 20 + 8 + 10, time.y());
        return true;
    }
    // Finishes of a recording's file the log holds, well or not.
    std::size_t finishes() const {
        std::istringstream lines(app->log());
        std::size_t count = 0;
        for (std::string l; std::getline(lines, l);)
            count += l == "Record success!" || l.rfind("Record error: ", 0) == 0;
        return count;
    }
    // Presses stop; false when the toolbar did not stop recording, or the
    // file was not saved then (that runs off the window's thread).
    bool pressStop(unsigned long main) {
        const std::size_t before = finishes();
        return clickStop(main) && test::eventually([&] { return recordingTime(main).x() < 0; }, 5s) &&
               test::eventually([&] { return finishes() > before; }, 30s);
    }
    bool noticeShown() {
        const QImage p = session.picture(main);
        return pixelsNear(p, kNoticeStripe, 16, p.rect()) > 100;
    }
    // The notices the log holds so far.
    std::vector<std::string> notices() const {
        std::istringstream lines(app->log());
        std::vector<std::string> found;
        for (std::string l; std::getline(lines, l);)
            if (l.rfind("Record notice: ", 0) == 0) found.push_back(l);
        return found;
    }
    // The last notice the log holds, once there is a new one after `count`.
    std::string nextNotice(std::size_t count) {
        std::string line;
        test::eventually(
            [&] {
                const auto found = notices();
                if (found.size() <= count) return false;
                line = found.back();
                return true;
            },
            30s);
        return line;
    }

    // Starts the application with the clock window as background.
    void startWithClock() {
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        const auto g = AppSession::geometry(main);
        clock = std::make_unique<ClockWindow>(session.x(), g.width + 20, 500);
        chooseFromAddMenu(main, appScreen);
        const auto pickers = AppSession::waitForWindows(exactly(title("AppScreenView")), 1);
        ASSERT_EQ(pickers.size(), 1u) << app->log();
        ASSERT_TRUE(AppSession::move(pickers.front(), 0, 0));
        // The clock window's own thumbnail: a row of its frame colour at least
        // 100 wide (the display's thumbnail shows it smaller), in the same
        // place in two pictures a moment apart (the list is laid out).
        const auto thumbnailIn = [](const QImage& p) {
            for (int y = 0; y < p.height(); ++y)
                for (int x = 0, run = 0; x < p.width(); ++x) {
                    run = near(p.pixel(x, y), kFrameRgb, 12) ? run + 1 : 0;
                    if (run == 100) return QPoint(x - 50, y + 20);
                }
            return QPoint(-1, -1);
        };
        QPoint thumbnail(-1, -1);
        waitForPicture(pickers.front(), [&](const QImage& p) {
            const QPoint seen = thumbnailIn(p);
            const bool settled = seen.x() >= 0 && seen == thumbnail;
            thumbnail = seen;
            if (!settled) std::this_thread::sleep_for(200ms);
            return settled;
        });
        ASSERT_GE(thumbnail.x(), 0) << "no thumbnail of the clock window";
        clickAt(pickers.front(), thumbnail.x(), thumbnail.y());
        const QImage preview =
            waitForPicture(main, [](const QImage& p) { return frameBox(p).width() > 400; });
        ASSERT_GT(frameBox(preview).width(), 400) << "the preview does not show the clock\n" << app->log();
    }
    // The bounding box of the frame colour's pixels.
    static QRect frameBox(const QImage& p) {
        QRect box;
        for (int y = 0; y < p.height(); y += 2)
            for (int x = 0; x < p.width(); x += 2)
                if (near(p.pixel(x, y), kFrameRgb, 12)) box |= QRect(x, y, 2, 2);
        return box;
    }

    static void keep(const media::PixelBuffer& picture, const std::string& name) {
        const QImage image(picture.baseAddress(), picture.width(), picture.height(), int(picture.bytesPerRow()),
                           QImage::Format_ARGB32);
        const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
        fs::create_directories(folder);
        EXPECT_TRUE(image.save(QString::fromStdString(folder + "/" + name + ".png"), "PNG"));
    }
    // Three seconds recorded from the toolbar into `folder`, which held no
    // movie: the movie, and its picture 1.5 s in, kept as `name`.
    void recordThreeSeconds(const std::string& folder, const std::string& name, std::string& movie,
                            media::PixelBufferRef& picture) {
        ASSERT_TRUE(pressRecord(main)) << app->log();
        std::this_thread::sleep_for(3s);
        ASSERT_TRUE(pressStop(main)) << app->log();
        ASSERT_EQ(movies(folder).size(), 1u) << app->log();
        movie = movies(folder).front().first;
        const auto video = test::probe(movie, "v:0");
        picture = test::pictureAt(movie, 1.5, int(test::number(video, "width")), int(test::number(video, "height")));
        ASSERT_TRUE(picture) << "no picture 1.5 s into the recording";
        keep(*picture, name);
    }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    std::unique_ptr<ClockWindow> clock;
    int64_t pressedAt = 0;  // the clock when record was last pressed
};

class RecordingEndToEnd : public RecordingApp, public ::testing::WithParamInterface<Recorded> {
protected:
    void SetUp() override {
        RecordingApp::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        records = session.home() + "/records";
        fs::create_directories(records);
        ASSERT_NO_FATAL_FAILURE(chooseSettings(records, GetParam().format));
        if (GetParam().microphone) {
            pulse = std::make_unique<test::PulseServer>();
            ASSERT_TRUE(pulse->ready()) << "pulseaudio did not start";
        } else {
            setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
        }
    }
    void TearDown() override {
        RecordingApp::TearDown();
        if (!GetParam().microphone) unsetenv("PULSE_SERVER");
    }

    std::string records;
    std::unique_ptr<test::PulseServer> pulse;
};

// What a crash at a moment leaves in the record folder: each movie plays and
// its last picture is at most a second older than the moment.
void expectLittleLost(const std::string& folder, const std::set<std::string>& known, int64_t pressed,
                      int64_t crashedAt, const char* when, bool withSound) {
    SCOPED_TRACE(when);
    for (const auto& [path, size] : movies(folder, known)) {
        SCOPED_TRACE(path);
        EXPECT_GT(size, 0u);
        const auto video = test::probe(path, "v:0");
        ASSERT_EQ(video.count("codec_name"), 1u) << "a movie without a picture is listed";
        EXPECT_EQ(decodeFaults(path), "");
        const auto clocks = clockOfPictures(path);
        ASSERT_FALSE(clocks.empty());
        int64_t last = -1;
        for (auto it = clocks.rbegin(); it != clocks.rend() && last < 0; ++it) last = *it;
        ASSERT_GE(last, 0) << "no picture shows the clock";
        const int64_t lost = crashedAt - last;
        std::printf("[ measure ] %s: %zu pictures, press at %lld ms, first picture %lld ms, last %lld ms, crash %lld "
                    "ms: lost %lld ms\n",
                    when, clocks.size(), (long long)pressed, (long long)clocks.front(), (long long)last,
                    (long long)crashedAt, (long long)lost);
        EXPECT_LE(lost, 1000);
        if (withSound) {
            EXPECT_GT(test::number(test::probe(path, "a:0"), "nb_read_frames"), 0);
        }
    }
}

TEST_P(RecordingEndToEnd, ACrashAtAnyMomentLosesAtMostASecondAndLeavesOnlyMoviesThatPlay) {
    ASSERT_NO_FATAL_FAILURE(startWithClock());

    // A recording stopped from the toolbar: its header holds its real
    // durations, the picture and the sound start at zero, and the muxer had
    // nothing to complain of.
    // It lasts as long as the application recorded: at least from when the
    // toolbar showed the recording until stop was pressed, at most from the
    // press of record until the toolbar showed it stopped (a frame or two
    // either way: the recording counts the composition's ticks).
    ASSERT_TRUE(pressRecord(main)) << app->log();
    const int64_t recordPressed = pressedAt, recordShown = clock->now();
    std::this_thread::sleep_for(3s);
    const int64_t stopPressed = clock->now();
    ASSERT_TRUE(pressStop(main)) << app->log();
    const int64_t stopShown = clock->now();
    const auto stopped = movies(records);
    ASSERT_EQ(stopped.size(), 1u);
    const std::string clean = stopped.front().first;
    const double duration = test::number(test::probe(clean, ""), "duration");
    std::printf("[ measure ] recorded %.2f s: shown recording to stop pressed %.2f s, record pressed to shown "
                "stopped %.2f s\n",
                duration, (stopPressed - recordShown) / 1000.0, (stopShown - recordPressed) / 1000.0);
    EXPECT_GE(duration, (stopPressed - recordShown) / 1000.0 - 0.2);
    EXPECT_LE(duration, (stopShown - recordPressed) / 1000.0 + 0.2);
    const auto header = test::headerDurations(clean);
    EXPECT_NEAR(header.movieMilliseconds / 1000, duration, 0.05);
    ASSERT_EQ(header.tracks.size(), 2u);
    EXPECT_NEAR(header.tracks[0].milliseconds / 1000, test::number(test::probe(clean, "v:0"), "duration"), 0.05);
    EXPECT_EQ(test::number(test::probe(clean, "v:0"), "start_time"), 0.0);
    if (GetParam().microphone) {
        EXPECT_GT(header.tracks[1].milliseconds, 0);
        EXPECT_EQ(test::number(test::probe(clean, "a:0"), "start_time"), 0.0);
    }
    EXPECT_EQ(app->log().find("FATAL"), std::string::npos) << app->log();
    EXPECT_EQ(app->log().find("FFmpeg"), std::string::npos) << app->log();
    const std::set<std::string> known{fs::path(clean).filename()};

    // The folder as a crash would leave it half a second and two seconds
    // into a second recording, then the application killed ten seconds in.
    ASSERT_TRUE(pressRecord(main)) << app->log();
    const int64_t pressed = pressedAt;
    // Half a second in, the movie may still wait for its first whole
    // fragment; two seconds in it is there.
    struct Moment {
        int64_t after;
        std::string copy;
        std::size_t least;
        int64_t at = 0;
    };
    std::vector<Moment> moments{{500, records + "-0.5s", 0}, {2000, records + "-2s", 1}};
    for (auto& moment : moments) {
        std::this_thread::sleep_until(clock->at(pressed + moment.after));
        moment.at = clock->now();
        fs::create_directories(moment.copy);
        for (const auto& [path, size] : movies(records, known))
            fs::copy_file(path, moment.copy + "/" + fs::path(path).filename().string());
    }
    std::this_thread::sleep_until(clock->at(pressed + 10000));
    const int64_t killed = clock->now();
    app->signal(SIGKILL);
    // A killed process goes once its threads leave the kernel: a sync to a
    // busy disk can hold one there for seconds.
    const auto signalled = Clock::now();
    ASSERT_TRUE(app->waitForExit(30s).has_value());
    std::printf("[ measure ] the killed application was gone %.0f ms after the signal\n",
                std::chrono::duration<double, std::milli>(Clock::now() - signalled).count());

    // The test's microphone hands its sound over two seconds at a time, so
    // only the last file surely has some.
    for (const auto& moment : moments) {
        const std::size_t copied = movies(moment.copy).size();
        EXPECT_GE(copied, moment.least) << moment.copy;
        EXPECT_LE(copied, 1u) << moment.copy;
        expectLittleLost(moment.copy, {}, pressed, moment.at, moment.copy.c_str(), false);
    }
    ASSERT_EQ(movies(records, known).size(), 1u);
    expectLittleLost(records, known, pressed, killed, "killed", GetParam().microphone);
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordingEndToEnd,
                         ::testing::Values(Recorded{"mp4", false}, Recorded{"mov", false}, Recorded{"mp4", true},
                                           Recorded{"mov", true}),
                         [](const auto& info) {
                             return info.param.format +
                                    (info.param.microphone ? "WithMicrophone" : "WithoutMicrophone");
                         });


// The brand picture of the full-disk recordings.
const QRgb kBrandRgb = qRgb(0x20, 0xC0, 0xA0);

// The application recording onto a small file system of its own (a tmpfs
// mounted in a mount namespace of its own, which the test reads through
// /proc/<pid>/root), with a brand picture as the composition.
class FullDisk : public RecordingApp {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "mounting a small disk needs root";
        RecordingApp::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        disk = session.home() + "/disk";
        records = disk + "/records";
        fs::create_directories(disk);
        const std::string brand = session.home() + "/brand.png";
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(kBrandRgb);
        ASSERT_TRUE(picture.save(QString::fromStdString(brand), "PNG"));
        ASSERT_NO_FATAL_FAILURE(chooseSettings(records, "mp4", brand));
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
    }
    void TearDown() override {
        RecordingApp::TearDown();
        unsetenv("PULSE_SERVER");
    }

    // Starts the application with a disk of three megabytes that holds its
    // record folder, and finds its main window in the screen's corner.
    void launch() {
        app = std::make_unique<AppProcess>(
            "/usr/bin/unshare",
            std::vector<std::string>{
                "--mount", "--propagation", "private", "/bin/sh", "-c",
                "mount -t tmpfs -o size=3M velorin-full \"$0\" && mkdir \"$0/records\" && exec \"$1\"", disk,
                VELORIN_APP},
            session.home() + "/app.log");
        ASSERT_NO_FATAL_FAILURE(mainInTheCorner(*app, main, bar));
    }
    // A path as the application sees it.
    std::string seen(const std::string& path) const { return "/proc/" + std::to_string(app->pid()) + "/root" + path; }
    // Fills the disk but for `leave` bytes with a file beside the record folder.
    void fillDiskLeaving(uint64_t leave) {
        const std::string filler = seen(disk + "/filler");
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        for (;;) {
            struct statvfs st {};
            ASSERT_EQ(statvfs(seen(disk).c_str(), &st), 0);
            const uint64_t free = uint64_t(st.f_bavail) * st.f_frsize;
            if (free <= leave) break;
            if (::write(fd, block.data(), std::min<uint64_t>(block.size(), free - leave)) <= 0) break;
        }
        ::close(fd);
    }
    void openLibrary() {
        ASSERT_NE(chooseFromTopMenu(main, bar, libraryEntry), 0u);
        pointerAway();
    }
    void closeLibrary() {
        clickAt(main, 60, bar.dividerY + 13);
        std::this_thread::sleep_for(300ms);
    }
    // The library's tiles that show the brand, once `count` do.
    int brandedTiles(int count, QImage& library) {
        int tiles = 0;
        library = waitForPicture(main, [&](const QImage& p) {
            tiles = int(brandAreas(p));
            return tiles >= count;
        });
        return tiles;
    }
    // The separate areas of the brand's colour: each tile shows one copy.
    static std::size_t brandAreas(const QImage& p) {
        std::vector<QRect> areas;
        for (int y = 0; y < p.height(); ++y)
            for (int x = 0; x < p.width(); ++x) {
                if (!near(p.pixel(x, y), kBrandRgb, 24)) continue;
                bool joined = false;
                for (QRect& a : areas)
                    if (a.adjusted(-4, -4, 4, 4).contains(x, y)) {
                        a |= QRect(x, y, 1, 1);
                        joined = true;
                        break;
                    }
                if (!joined) areas.emplace_back(x, y, 1, 1);
            }
        return std::count_if(areas.begin(), areas.end(),
                             [](const QRect& a) { return a.width() >= 8 && a.height() >= 4; });
    }

    std::string disk, records;
};

TEST_F(FullDisk, ARecordingStoppedByAFullDiskSaysSoKeepsWhatPlaysAndTheLibraryKeepsItsPictures) {
    ASSERT_NO_FATAL_FAILURE(launch());

    // A good recording while there is room, and the library once: its
    // picture file is written.
    ASSERT_TRUE(pressRecord(main)) << app->log();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(pressStop(main)) << app->log();
    ASSERT_EQ(movies(seen(records)).size(), 1u) << app->log();
    const std::string good = movies(seen(records)).front().first;
    openLibrary();
    QImage library;
    EXPECT_EQ(brandedTiles(1, library), 1) << app->log();
    closeLibrary();
    const std::set<std::string> known{fs::path(good).filename()};

    // The disk fills during the next one: it stops with the notice, and what
    // was recorded until then plays, its header telling how long it is.
    fillDiskLeaving(8 * 1024);
    // Each recording here first says it has no microphone.
    std::size_t before = notices().size() + 1;
    ASSERT_TRUE(pressRecord(main)) << app->log();
    const auto pressed = Clock::now();
    const std::string stopped = nextNotice(before);
    std::printf("[ measure ] the disk was full %.1f s after the press\n",
                std::chrono::duration<double>(Clock::now() - pressed).count());
    EXPECT_NE(stopped.find("No space left on device"), std::string::npos) << stopped;
    ASSERT_EQ(movies(seen(records), known).size(), 1u) << app->log();
    const std::string cut = movies(seen(records), known).front().first;
    EXPECT_NE(stopped.find("kept in " + fs::path(cut).filename().string()), std::string::npos) << stopped;
    EXPECT_TRUE(test::eventually([&] { return recordingTime(main).x() < 0; }, 5s)) << "the toolbar still records";
    EXPECT_TRUE(test::eventually([&] { return noticeShown(); }, 5s)) << "no notice in the main window";
    EXPECT_FALSE(session.screenshot(main, "app_recording_stopped_notice").empty());
    EXPECT_FALSE(test::probe(cut, "v:0").empty());
    EXPECT_EQ(decodeFaults(cut), "");
    const double kept = test::number(test::probe(cut, ""), "duration");
    EXPECT_GT(kept, 0.2);
    EXPECT_NEAR(test::headerDurations(cut).movieMilliseconds / 1000, kept, 0.1);

    // Pressed again on the full disk: no picture gets on it, so no file is
    // left, and the notice says so.
    fillDiskLeaving(0);
    before = notices().size() + 1;
    ASSERT_TRUE(pressRecord(main)) << app->log();
    const std::string nothing = nextNotice(before);
    EXPECT_NE(nothing.find("No file of it was kept"), std::string::npos) << nothing;
    EXPECT_EQ(movies(seen(records), known).size(), 1u);
    EXPECT_TRUE(test::eventually([&] { return noticeShown(); }, 5s));
    EXPECT_FALSE(session.screenshot(main, "app_recording_nothing_kept_notice").empty());

    // The library on the full disk: both recordings with their pictures
    // (the one written before, and one kept in memory), no grey tile.
    openLibrary();
    EXPECT_EQ(brandedTiles(2, library), 2) << app->log();
    EXPECT_LT(pixelsNear(library, qRgb(0x38, 0x3B, 0x44), 2, library.rect()), 4000) << "a grey tile";
    EXPECT_FALSE(session.screenshot(main, "app_library_full_disk").empty());
    EXPECT_TRUE(app->running());
}

// The pitch of a movie's sound in Hz, from the whole waves between its first
// and last loud sample (the microphone may start a moment after the
// picture); 0 when it holds no tone.
// A movie's sound as mono 16-bit frames at 44100 Hz.
std::vector<int16_t> soundOf(const std::string& path) {
    const auto pcm = AppSession::run({"ffmpeg", "-v", "error", "-i", path, "-map", "a:0", "-ac", "1", "-ar", "44100",
                                      "-f", "s16le", "-"})
                         .out;
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

double pitchOf(const std::string& path) {
    const std::vector<int16_t> samples = soundOf(path);
    int peak = 0;
    for (int16_t v : samples) peak = std::max(peak, std::abs(int(v)));
    const int loud = peak / 4;
    if (loud < 100) return 0;
    // Rises through the middle, from below -loud to above +loud.
    long first = -1, last = -1, waves = 0;
    bool low = false;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] < -loud) low = true;
        if (low && samples[i] > loud) {
            low = false;
            if (first < 0) first = long(i);
            else ++waves;
            last = long(i);
        }
    }
    return waves > 0 ? waves * 44100.0 / double(last - first) : 0;
}

// Two microphones on the private sound server: the default "Fake_Microphone"
// plays a low tone, "Sine_Mic" a high one.
class ChosenMicrophone : public RecordingApp {
protected:
    static constexpr int kDefaultPitch = 330, kChosenPitch = 1500;

    void SetUp() override {
        RecordingApp::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        records = session.home() + "/records";
        fs::create_directories(records);
        // A brand picture, so that there is a composition to record.
        const std::string brand = session.home() + "/brand.png";
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(QString::fromStdString(brand), "PNG"));
        ASSERT_NO_FATAL_FAILURE(chooseSettings(records, "mp4", brand));
        pulse = std::make_unique<test::PulseServer>();
        ASSERT_TRUE(pulse->ready()) << "pulseaudio did not start";
        ASSERT_TRUE(AppSession::run({"pactl", "unload-module", "module-sine-source"}).succeeded());
        for (const auto& [name, pitch] : {std::pair{"Fake_Microphone", kDefaultPitch}, {"Sine_Mic", kChosenPitch}}) {
            const auto loaded =
                AppSession::run({"pactl", "load-module", "module-sine-source", std::string("source_name=") + name,
                                 "rate=44100", "frequency=" + std::to_string(pitch),
                                 std::string("source_properties=device.description=") + name});
            ASSERT_TRUE(loaded.succeeded());
            modules[name] = std::stoi(loaded.out);
        }
        ASSERT_TRUE(AppSession::run({"pactl", "set-default-source", "Fake_Microphone"}).succeeded());
    }

    // Records about four seconds from the toolbar; the new movie's path.
    void recordAWhile(const std::set<std::string>& known, std::string& path) {
        ASSERT_TRUE(pressRecord(main)) << "the recording did not start\n" << app->log();
        std::this_thread::sleep_for(4s);
        ASSERT_TRUE(pressStop(main)) << "the recording did not stop\n" << app->log();
        const auto made = movies(records, known);
        ASSERT_EQ(made.size(), 1u) << app->log();
        path = made.front().first;
    }

    // Unplugs the default microphone while a recording runs: the window
    // says that Sine_Mic takes over.
    void unplugTheDefault() {
        ASSERT_TRUE(AppSession::run({"pactl", "unload-module", std::to_string(modules["Fake_Microphone"])}).succeeded());
        const std::string switched = nextNotice(0);
        EXPECT_NE(switched.find("“Fake_Microphone” went away: the recording goes on with the sound of “Sine_Mic”"),
                  std::string::npos)
            << switched;
    }
    // The microphone list opened from the toolbar (0 when none opens), and
    // closed again.
    unsigned long openList() {
        pointerAway();
        const auto windows = appWindows();
        clickAt(main, AppSession::geometry(main).width - kMicrophoneFromRight, toolbarY(bar));
        return waitForNewWindow(windows);
    }
    void closeList(unsigned long list) {
        clickAt(main, AppSession::geometry(main).width - kMicrophoneFromRight, toolbarY(bar));
        EXPECT_TRUE(waitForWindowGone(list, 5s));
    }
    // Whether the list's picture marks the row of text [first, last].
    static bool dotOn(const QImage& list, std::pair<int, int> row) {
        return pixelsNear(list, kBrand, 40, QRect(0, row.first - 4, 24, row.second - row.first + 8)) >= 4;
    }

    std::string records;
    std::unique_ptr<test::PulseServer> pulse;
    std::map<std::string, int> modules;  // of the two microphones
};

// The rows of a list popup that hold text, top to bottom, as [first, last].
std::vector<std::pair<int, int>> textRows(const QImage& list) {
    std::vector<std::pair<int, int>> rows;
    for (int y = 0; y < list.height(); ++y) {
        bool text = false;
        for (int x = 20; x < list.width() && !text; ++x) text = qGray(list.pixel(x, y)) > 120;
        if (!text) continue;
        if (!rows.empty() && rows.back().second >= y - 3) rows.back().second = y;
        else rows.emplace_back(y, y);
    }
    return rows;
}

// A recording made before any choice has the default's sound; once
// "Sine_Mic" is chosen in the microphone list (the list closes, and opened
// again has its dot on it), the next recording has that one's.
TEST_F(ChosenMicrophone, ARecordingHasTheSoundOfTheMicrophoneChosenInTheList) {
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    std::string before, after;
    ASSERT_NO_FATAL_FAILURE(recordAWhile({}, before));
    const double defaultPitch = pitchOf(before);
    std::printf("[ measure ] nothing chosen: %.1f Hz (default %d Hz)\n", defaultPitch, kDefaultPitch);
    EXPECT_NEAR(defaultPitch, kDefaultPitch, kDefaultPitch * 0.05);

    // The list, its second row chosen.
    const unsigned long list = openList();
    ASSERT_NE(list, 0u) << "the microphone list did not open";
    const auto rows = textRows(session.picture(list));
    ASSERT_EQ(rows.size(), 2u) << "two microphones listed";
    clickAt(list, 60, (rows[1].first + rows[1].second) / 2);
    EXPECT_TRUE(waitForWindowGone(list, 5s)) << "the list stayed open after the choice";
    // Opened again, it marks Sine_Mic.
    const unsigned long again = openList();
    ASSERT_NE(again, 0u) << "the microphone list did not open again";
    pointerAway();
    const QImage chosen = waitForPicture(again, [&](const QImage& p) { return dotOn(p, rows[1]); }, 5s);
    EXPECT_TRUE(dotOn(chosen, rows[1])) << "the dot did not move to Sine_Mic";
    EXPECT_FALSE(dotOn(chosen, rows[0]));
    EXPECT_FALSE(session.screenshot(again, "app_microphone_list_chosen").empty());
    closeList(again);

    ASSERT_NO_FATAL_FAILURE(recordAWhile({fs::path(before).filename()}, after));
    const double chosenPitch = pitchOf(after);
    std::printf("[ measure ] Sine_Mic chosen: %.1f Hz (Sine_Mic %d Hz)\n", chosenPitch, kChosenPitch);
    EXPECT_NEAR(chosenPitch, kChosenPitch, kChosenPitch * 0.05) << app->log();
}

// How much of a stretch of sound is a tone of `pitch` (Goertzel), as a part
// of all its power.
double shareOf(const int16_t* samples, std::size_t n, double pitch) {
    const double w = 2 * M_PI * pitch / 44100, c = 2 * std::cos(w);
    double s1 = 0, s2 = 0, total = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = samples[i] + c * s1 - s2;
        s2 = s1, s1 = s0;
        total += double(samples[i]) * samples[i];
    }
    const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
    return total > 0 ? 2 * power / (double(n) * total) : 0;
}

// The microphone in use unplugged twice during a recording while the
// computer plays a tone: the recording goes on with the other microphone,
// then silent to its end, the window saying each time what went and what is
// recorded now; the file never holds the computer's tone.
TEST_F(ChosenMicrophone, AMicrophoneUnpluggedWhileRecordingGivesWayToTheOtherThenToSilenceNeverToTheComputersSound) {
    constexpr int kPlayedPitch = 880;
    ASSERT_TRUE(AppSession::run({"pactl", "load-module", "module-sine", "sink=testsink",
                                 "frequency=" + std::to_string(kPlayedPitch)})
                    .succeeded());
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_TRUE(pressRecord(main)) << "the recording did not start\n" << app->log();
    std::this_thread::sleep_for(2s);

    ASSERT_NO_FATAL_FAILURE(unplugTheDefault());
    EXPECT_TRUE(test::eventually([&] { return noticeShown(); }, 5s)) << "no notice in the main window";
    EXPECT_GE(recordingTime(main).x(), 0) << "the recording stopped";
    EXPECT_FALSE(session.screenshot(main, "app_recording_microphone_switched_notice").empty());
    std::this_thread::sleep_for(3s);

    ASSERT_TRUE(AppSession::run({"pactl", "unload-module", std::to_string(modules["Sine_Mic"])}).succeeded());
    const std::string gone = nextNotice(1);
    EXPECT_NE(gone.find("“Sine_Mic” went away: the recording goes on in silence"), std::string::npos) << gone;
    EXPECT_TRUE(test::eventually([&] { return noticeShown(); }, 5s)) << "no notice in the main window";
    EXPECT_GE(recordingTime(main).x(), 0) << "the recording stopped";
    EXPECT_FALSE(session.screenshot(main, "app_recording_microphone_gone_notice").empty());
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(pressStop(main)) << "the recording did not stop\n" << app->log();
    EXPECT_TRUE(test::eventually([&] { return !noticeShown(); }, 5s)) << "the notice stayed after the recording";
    const auto made = movies(records);
    ASSERT_EQ(made.size(), 1u) << app->log();
    const std::string path = made.front().first;

    // Each stretch of 50 ms: the first microphone's tone, the second's, or
    // silence, in that order; never the computer's.
    const std::vector<int16_t> sound = soundOf(path);
    constexpr std::size_t kStretch = 2205;
    enum Heard { low, high, silent, other };
    std::vector<Heard> heard;
    int played = 0;
    for (std::size_t at = 0; at + kStretch <= sound.size(); at += kStretch) {
        const int16_t* stretch = sound.data() + at;
        double squares = 0;
        for (std::size_t i = 0; i < kStretch; ++i) squares += double(stretch[i]) * stretch[i];
        const double level = std::sqrt(squares / kStretch) / 32768;
        played += level > 0.01 && shareOf(stretch, kStretch, kPlayedPitch) > 0.05;
        heard.push_back(level < 0.003                                         ? silent
                        : shareOf(stretch, kStretch, kDefaultPitch) > 0.8 ? low
                        : shareOf(stretch, kStretch, kChosenPitch) > 0.8  ? high
                                                                          : other);
    }
    std::map<Heard, int> counts;
    for (Heard h : heard) ++counts[h];
    std::printf("[ measure ] %zu stretches of 50 ms: %d of the first microphone, %d of the second, %d silent, %d "
                "other, %d with the computer's tone\n",
                heard.size(), counts[low], counts[high], counts[silent], counts[other], played);
    EXPECT_EQ(played, 0) << "the computer's sound is in the recording";
    // The stretches where one sound gives way to the next may mix them.
    EXPECT_LE(counts[other], 4);
    EXPECT_GT(counts[low], 10);
    EXPECT_GT(counts[high], 20);
    EXPECT_GT(counts[silent], 20);
    // In order: the first microphone's sound, the second's (a source that
    // hands on its sound seconds at a time leaves silence between them),
    // then silence to the end.
    const auto firstOf = [&](Heard h) { return std::size_t(std::find(heard.begin(), heard.end(), h) - heard.begin()); };
    const auto lastOf = [&](Heard h) {
        return heard.size() - 1 - std::size_t(std::find(heard.rbegin(), heard.rend(), h) - heard.rbegin());
    };
    EXPECT_LT(lastOf(low), firstOf(high)) << "the first microphone after the second";
    const std::size_t silentToTheEnd = heard.size() - 1 - lastOf(high);
    EXPECT_GT(silentToTheEnd, 40u);
    EXPECT_GE(std::count(heard.begin() + std::ptrdiff_t(lastOf(high)) + 1, heard.end(), silent) + 2,
              std::ptrdiff_t(silentToTheEnd))
        << "sound after the silence began";
    // The silent sound track goes on to the end of the picture.
    const double picture = test::number(test::probe(path, "v:0"), "duration");
    const double audio = test::number(test::probe(path, "a:0"), "duration");
    std::printf("[ measure ] picture %.2f s, sound %.2f s\n", picture, audio);
    EXPECT_GT(audio, picture - 0.3);
}


// The microphone in use unplugged during a recording: the window says the
// other one takes over and the list marks that one; the next recording
// records from it too, the one the window shows in use.
TEST_F(ChosenMicrophone, AfterAMicrophoneGaveWayTheNextRecordingHasTheSoundOfTheOneShownInUse) {
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_TRUE(pressRecord(main)) << "the recording did not start\n" << app->log();
    std::this_thread::sleep_for(2s);
    ASSERT_NO_FATAL_FAILURE(unplugTheDefault());
    // The test's microphones hand on their sound two seconds at a time.
    std::this_thread::sleep_for(4s);
    ASSERT_TRUE(pressStop(main)) << "the recording did not stop\n" << app->log();
    const auto made = movies(records);
    ASSERT_EQ(made.size(), 1u) << app->log();
    const std::string first = made.front().first;

    // The list: the microphone left, marked as the one in use.
    const unsigned long list = openList();
    ASSERT_NE(list, 0u) << "the microphone list did not open";
    pointerAway();
    const auto rows = textRows(session.picture(list));
    ASSERT_EQ(rows.size(), 1u) << "one microphone listed";
    const QImage marked = waitForPicture(list, [&](const QImage& p) { return dotOn(p, rows[0]); }, 5s);
    EXPECT_TRUE(dotOn(marked, rows[0])) << "Sine_Mic is not marked";
    EXPECT_FALSE(session.screenshot(list, "app_microphone_list_after_switch").empty());
    closeList(list);

    std::string second;
    ASSERT_NO_FATAL_FAILURE(recordAWhile({fs::path(first).filename()}, second));
    // The first: Sine_Mic's sound after the switch (what its last two
    // seconds gave comes after the stop); the second: Sine_Mic's.
    const std::vector<int16_t> sound = soundOf(first);
    constexpr std::size_t kStretch = 2205;
    int switched = 0;
    for (std::size_t at = 0; at + kStretch <= sound.size(); at += kStretch)
        switched += shareOf(sound.data() + at, kStretch, kChosenPitch) > 0.8;
    const auto audio = test::probe(second, "a:0");
    const double pitch = pitchOf(second);
    std::printf("[ measure ] the first recording: %d stretches of 50 ms of Sine_Mic; the next: %s sound packets, "
                "%.1f Hz\n",
                switched, audio.count("nb_read_frames") ? audio.at("nb_read_frames").c_str() : "no", pitch);
    EXPECT_GE(switched, 10) << "the first recording did not go on with Sine_Mic";
    EXPECT_GT(test::number(audio, "nb_read_frames"), 0) << "the next recording has no sound";
    EXPECT_NEAR(pitch, kChosenPitch, kChosenPitch * 0.05) << app->log();
    EXPECT_EQ(app->log().find("No microphone was found"), std::string::npos) << app->log();
}

// The brand alone: a new home whose only picture is a logo, switched on in an
// earlier run; a recording and a snapshot of the composition.
class BrandAlone : public RecordingApp {
protected:
    void SetUp() override {
        RecordingApp::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        records = session.home() + "/records";
        shots = session.home() + "/shots";
        fs::create_directories(records);
        fs::create_directories(shots);
        const std::string logo = session.home() + "/logo.png";
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(qRgb(kLogo[2], kLogo[1], kLogo[0]));
        ASSERT_TRUE(picture.save(QString::fromStdString(logo), "PNG"));
        ASSERT_NO_FATAL_FAILURE(chooseSettings(records, "mp4", logo));
        ConfigDb settings(session.dataFolder() + "/Velorin/Config/ConfigData.sqlite3");
        settings.set("RecordResolution", "720");
        settings.set("SnapshotDir", shots);
        settings.set("SnapshotDelay", "immediately");
        settings.set("SnapshotFormat", "png");
        settings.set("SnapshotSound", "close");
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
    }
    void TearDown() override {
        RecordingApp::TearDown();
        unsetenv("PULSE_SERVER");
    }

    // The logo in a picture of the composition of 1280 x 720: in the top left
    // corner, as the preview shows it (16 points in from both edges of the
    // preview, 160 x 80 points), in the logo's shape, and nothing else drawn.
    static void expectLogoInItsCorner(const media::PixelBuffer& picture, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(picture.width(), 1280);
        EXPECT_EQ(picture.height(), 720);
        const auto logo = test::patchOf(picture, kLogo, 40);
        std::printf("[ measure ] %s: %dx%d, the logo %dx%d at (%d, %d)\n", what, picture.width(), picture.height(),
                    logo.width(), logo.height(), logo.left, logo.top);
        ASSERT_FALSE(logo.empty());
        EXPECT_GT(logo.left, 10);
        EXPECT_LT(logo.left, 60);
        EXPECT_GT(logo.top, 10);
        EXPECT_LT(logo.top, 60);
        EXPECT_GT(logo.width(), 160 * 1280 / 900);
        EXPECT_LT(logo.width(), 160 * 1280 / 700);
        EXPECT_NEAR(logo.roundness(), 2.0, 0.15);
        EXPECT_GT(logo.pixels, long(logo.width()) * logo.height() * 9 / 10);
        // Black all around it, but for the few pixels its edges blur into.
        long drawn = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const uint8_t* p = picture.baseAddress() + std::size_t(y) * picture.bytesPerRow() + 4 * x;
                const bool nearLogo = x >= logo.left - 3 && x <= logo.right + 3 && y >= logo.top - 3 &&
                                      y <= logo.bottom + 3;
                drawn += !nearLogo && p[0] + p[1] + p[2] > 3 * 24;
            }
        EXPECT_EQ(drawn, 0) << "pictures besides the logo";
    }
    // The file written to `folder`, once there is one (not the hidden one it
    // is written under first).
    static std::string waitForFile(const std::string& folder) {
        std::string found;
        test::eventually(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(folder, error))
                    if (entry.is_regular_file() && entry.file_size() > 0 &&
                        entry.path().filename().string().front() != '.')
                        found = entry.path().string();
                return !found.empty();
            },
            10s);
        return found;
    }

    // Waits until the preview shows the composition (the logo).
    void waitForTheLogo() {
        pointerAway();
        const QRgb logoRgb = qRgb(kLogo[2], kLogo[1], kLogo[0]);
        const QRect previewArea(kToolColumnRight, bar.dividerY + 52, 1600, 1000);
        const QImage preview =
            waitForPicture(main, [&](const QImage& p) { return pixelsNear(p, logoRgb, 12, previewArea) > 5000; });
        ASSERT_GT(pixelsNear(preview, logoRgb, 12, previewArea), 5000) << "the preview shows no logo\n" << app->log();
    }

    // The logo, in a colour nothing else draws.
    static constexpr uint8_t kLogo[3] = {0x2A, 0xD2, 0x7E};  // B, G, R
    std::string records, shots;
};

TEST_F(BrandAlone, TheRecordingAndASnapshotHaveTheFramesSizeWithTheLogoInItsCorner) {
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
    EXPECT_FALSE(session.screenshot(main, "app_brand_alone_preview").empty());

    std::string movie;
    media::PixelBufferRef picture;
    ASSERT_NO_FATAL_FAILURE(recordThreeSeconds(records, "app_brand_alone_recording_frame", movie, picture));
    expectLogoInItsCorner(*picture, "the recording");

    // A snapshot: the same picture, opaque all over.
    clickAt(main, AppSession::geometry(main).width - kSnapshotFromRight, toolbarY(bar));
    const std::string snapshot = waitForFile(shots);
    ASSERT_FALSE(snapshot.empty()) << app->log();
    QImage saved(QString::fromStdString(snapshot));
    ASSERT_FALSE(saved.isNull());
    saved = saved.convertToFormat(QImage::Format_ARGB32);
    long seeThrough = 0;
    for (int y = 0; y < saved.height(); ++y)
        for (int x = 0; x < saved.width(); ++x) seeThrough += qAlpha(saved.pixel(x, y)) != 255;
    EXPECT_EQ(seeThrough, 0) << "pixels of the snapshot are not opaque";
    auto shot = media::PixelBuffer::create(saved.width(), saved.height(), media::PixelFormat::BGRA);
    for (int y = 0; y < saved.height(); ++y)
        std::memcpy(shot->baseAddress() + std::size_t(y) * shot->bytesPerRow(), saved.constScanLine(y),
                    std::size_t(saved.width()) * 4);
    keep(*shot, "app_brand_alone_snapshot");
    expectLogoInItsCorner(*shot, "the snapshot");
    EXPECT_TRUE(app->running());
}

// A square logo alone, the camera output on: at the window's opening size
// and in a tall window, the logo is square in the preview, in the camera's
// frame, in a recording and in a snapshot, however the window's shape
// differs from the frame's.
class SquareBrand : public BrandAlone {
protected:
    void SetUp() override {
        BrandAlone::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        QImage picture(480, 480, QImage::Format_RGB32);
        picture.fill(qRgb(kLogo[2], kLogo[1], kLogo[0]));
        ASSERT_TRUE(picture.save(QString::fromStdString(session.home() + "/logo.png"), "PNG"));
        // An earlier run left the camera output on, and the logo at twice its
        // size (320 points: a pixel of the frames is a small part of it).
        std::ofstream(session.dataFolder() + "/Velorin/SystemExtensions.state") << "VelorinXExtension\n";
        ConfigDb settings(session.dataFolder() + "/Velorin/Config/ConfigData.sqlite3");
        settings.set("CameraExtensionOutput", "open");
        settings.set("BrandZoom", "75");
    }
    // The logo's width over its height in a picture; 0 when it shows none.
    static double logoShape(const media::PixelBuffer& picture, const char* what, const std::string& where) {
        const auto logo = test::patchOf(picture, kLogo, 40);
        std::printf("[ measure ] %s, %s: the logo %dx%d (%.4f) at (%d, %d) of %dx%d\n", where.c_str(), what,
                    logo.width(), logo.height(), logo.roundness(), logo.left, logo.top, picture.width(),
                    picture.height());
        return logo.roundness();
    }
    static media::PixelBufferRef bufferOf(const QImage& image) {
        const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
        auto buffer = media::PixelBuffer::create(argb.width(), argb.height(), media::PixelFormat::BGRA);
        for (int y = 0; y < argb.height(); ++y)
            std::memcpy(buffer->baseAddress() + std::size_t(y) * buffer->bytesPerRow(), argb.constScanLine(y),
                        std::size_t(argb.width()) * 4);
        return buffer;
    }
    static void emptyFolder(const std::string& folder) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) fs::remove(entry.path(), error);
    }
};

TEST_F(SquareBrand, ASquareLogoIsSquareInThePreviewTheCameraARecordingAndASnapshotAtTwoWindowShapes) {
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NE(startedExtension(*app), 0) << app->log();
    CameraReader reader([](const media::PixelBufferRef& frame) { return showsColour(frame, kLogo); });
    ASSERT_TRUE(reader.open(10s)) << app->log();
    ASSERT_NO_FATAL_FAILURE(waitForTheLogo());

    const struct {
        const char* what;
        int width, height;  // 0: as the window opens
    } windows[] = {{"the opening size", 0, 0}, {"a tall window", 1074, 960}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        if (w.width > 0) ASSERT_TRUE(AppSession::resize(main, w.width, w.height));
        const std::string name = w.width > 0 ? "tall" : "opening";

        // The preview, once it stopped changing.
        const QImage window = stillPicture(main);
        const QRect canvas(kToolColumnRight, bar.dividerY + 1 + 52, window.width() - kToolColumnRight,
                           window.height() - bar.dividerY - 1 - 52 - 120);
        EXPECT_NEAR(logoShape(*bufferOf(window.copy(canvas)), w.what, "the preview"), 1.0, 0.01);
        EXPECT_FALSE(session.screenshot(main, "app_square_logo_preview_" + name).empty());

        // The camera's frame, composed after the resize.
        const auto resized = Clock::now() + 500ms;
        ASSERT_TRUE(reader.waitForComposed(resized, 5, 10s)) << app->log();
        const auto frame = reader.last();
        ASSERT_TRUE(frame);
        keep(*frame, "app_square_logo_camera_" + name);
        EXPECT_NEAR(logoShape(*frame, w.what, "the camera"), 1.0, 0.01);

        // A snapshot.
        emptyFolder(shots);
        clickAt(main, AppSession::geometry(main).width - kSnapshotFromRight, toolbarY(bar));
        const std::string snapshot = waitForFile(shots);
        ASSERT_FALSE(snapshot.empty()) << app->log();
        const QImage saved(QString::fromStdString(snapshot));
        ASSERT_FALSE(saved.isNull());
        EXPECT_NEAR(logoShape(*bufferOf(saved), w.what, "the snapshot"), 1.0, 0.01);

        // Two seconds recorded.
        emptyFolder(records);
        ASSERT_TRUE(pressRecord(main)) << app->log();
        std::this_thread::sleep_for(2s);
        ASSERT_TRUE(pressStop(main)) << app->log();
        ASSERT_EQ(movies(records).size(), 1u) << app->log();
        const std::string movie = movies(records).front().first;
        const auto video = test::probe(movie, "v:0");
        const auto picture =
            test::pictureAt(movie, 1.0, int(test::number(video, "width")), int(test::number(video, "height")));
        ASSERT_TRUE(picture) << "no picture 1 s into the recording";
        keep(*picture, "app_square_logo_recording_" + name);
        EXPECT_NEAR(logoShape(*picture, w.what, "the recording"), 1.0, 0.01);
    }
    EXPECT_TRUE(app->running());
}

// No microphone at all (no sound server): while the recording runs the
// window says it has no sound, and the notice goes with the recording; the
// file's sound track is silence as long as the picture, not an empty track.
TEST_F(BrandAlone, WithoutAMicrophoneTheWindowSaysTheRecordingHasNoSound) {
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
    ASSERT_TRUE(pressRecord(main)) << app->log();
    const std::string notice = nextNotice(0);
    EXPECT_NE(notice.find("No microphone was found: this recording has no sound."), std::string::npos) << notice;
    EXPECT_TRUE(test::eventually([&] { return noticeShown(); }, 5s)) << "no notice in the main window";
    EXPECT_FALSE(session.screenshot(main, "app_recording_no_microphone_notice").empty());
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(noticeShown()) << "the notice left before the recording ended";
    ASSERT_TRUE(pressStop(main)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return !noticeShown(); }, 5s)) << "the notice stayed after the recording";
    ASSERT_EQ(movies(records).size(), 1u) << app->log();
    const std::string path = movies(records).front().first;
    const auto video = test::probe(path, "v:0");
    const auto audio = test::probe(path, "a:0");
    ASSERT_FALSE(audio.empty()) << "no sound track";
    EXPECT_GT(test::number(audio, "nb_read_frames"), 0) << "an empty sound track";
    EXPECT_NEAR(test::number(audio, "duration"), test::number(video, "duration"), 0.2);
    const std::vector<int16_t> sound = soundOf(path);
    ASSERT_FALSE(sound.empty());
    int peak = 0;
    for (const int16_t v : sound) peak = std::max(peak, std::abs(int(v)));
    std::printf("[ measure ] no microphone: picture %.2f s, sound %.2f s in %s packets, peak %d\n",
                test::number(video, "duration"), test::number(audio, "duration"), audio.at("nb_read_frames").c_str(),
                peak);
    EXPECT_LT(peak, 30) << "the silent track holds sound";
    EXPECT_TRUE(app->running());
}

// A phone streaming alone, its pictures 4:3 or 16:9, recorded at 720: the
// file's pictures have the phone's shape at that height, and the disc in the
// phone's picture stays round.
struct PhoneShape {
    const char* name;
    int width, height;
};
void PrintTo(const PhoneShape& shape, std::ostream* out) { *out << shape.name; }

class PhoneRecording : public RecordingApp, public ::testing::WithParamInterface<PhoneShape> {
protected:
    void SetUp() override {
        RecordingApp::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        records = session.home() + "/records";
        fs::create_directories(records);
        ASSERT_NO_FATAL_FAILURE(chooseSettings(records, "mp4"));
        ConfigDb settings(session.dataFolder() + "/Velorin/Config/ConfigData.sqlite3");
        settings.set("RecordResolution", "720");
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
    }
    void TearDown() override {
        RecordingApp::TearDown();
        unsetenv("PULSE_SERVER");
    }
    std::string records;
};

TEST_P(PhoneRecording, IsRecordedInThePhonesShape) {
    const PhoneShape& shape = GetParam();
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_TRUE(waitForDiscovery(*app)) << app->log();
    StreamingPeer phone("127.0.0.2", 0, kDiscoveryPort, true, {shape.width, shape.height, 0, true});
    ASSERT_TRUE(phone.started()) << app->log();
    constexpr Rgb kDisc = H264StreamMaker::kDisc;
    const QRgb discRgb = qRgb(kDisc.r, kDisc.g, kDisc.b);
    pointerAway();
    const auto showsDisc = [&](const QImage& p) { return pixelsNear(p, discRgb, 30, p.rect()) > 5000; };
    ASSERT_TRUE(showsDisc(waitForPicture(main, showsDisc, 10s))) << "the preview does not show the phone\n" << app->log();

    std::string movie;
    media::PixelBufferRef picture;
    ASSERT_NO_FATAL_FAILURE(
        recordThreeSeconds(records, std::string("app_phone_recording_") + shape.name, movie, picture));
    const int width = picture->width(), height = picture->height();
    const test::Bgr disc = {kDisc.b, kDisc.g, kDisc.r};
    const auto patch = test::patchOf(*picture, disc, 40);
    std::printf("[ measure ] a %dx%d phone recorded at 720: %dx%d, the disc %dx%d (%.3f)\n", shape.width,
                shape.height, width, height, patch.width(), patch.height(), patch.roundness());
    EXPECT_EQ(height, 720);
    EXPECT_EQ(width, 720 * shape.width / shape.height);
    ASSERT_FALSE(patch.empty()) << "no disc in the recording";
    EXPECT_NEAR(patch.roundness(), 1.0, 0.02) << "the phone's picture is stretched";
    // The disc a third of the phone's height in radius: the phone's picture
    // fills the file's height.
    EXPECT_NEAR(patch.height(), height * 2 / 3, height / 50);
    EXPECT_TRUE(app->running());
}

INSTANTIATE_TEST_SUITE_P(Shapes, PhoneRecording,
                         ::testing::Values(PhoneShape{"fourByThree", 640, 480}, PhoneShape{"sixteenByNine", 1280, 720}),
                         [](const auto& info) { return std::string(info.param.name); });

// The brand alone, with the record or the snapshot folder on a disk of the
// test's own (a FUSE file system) that behaves as a disk people record to and
// this machine cannot mount. A disk mounted here makes no unnamed files, as
// vfat, exFAT, NTFS and network disks make none.
class OtherDisk : public BrandAlone {
protected:
    // Mounts the disk over `folder`, its files kept beside it; skips the
    // test where no FUSE file system can be mounted.
    void mountOver(const std::string& folder, const test::FuseDisk::Behaviour& behaviour) {
        disk = std::make_unique<test::FuseDisk>(folder, folder + "-files", behaviour);
        if (!disk->mounted()) GTEST_SKIP() << "no FUSE file system could be mounted (it needs root and /dev/fuse)";
    }
    void TearDown() override {
        app.reset();  // before the disk goes: nothing of it is held open then
        disk.reset();
        BrandAlone::TearDown();
    }
    // The running time's text: its own red, which the record button's dot
    // (pressed or under the pointer) is not.
    bool recordingTimeShown() {
        const QImage p = session.picture(main);
        return centreOf(p, qRgb(0xFF, 0x45, 0x3A), 12, QRect(p.width() / 2, bar.dividerY, p.width() / 2, 52), 10).x() >= 0;
    }
    std::unique_ptr<test::FuseDisk> disk;
};

// A network share answers a folder's listing and each lock seconds late, so
// that the file takes seconds to make: the recording runs from the press on
// (its time shows at once and the window goes on meanwhile), and once the
// file is there it holds the pictures from the press to the stop.
TEST_F(OtherDisk, RecordOnASlowShareRecordsFromThePressOnAndTheWindowGoesOn) {
    ASSERT_NO_FATAL_FAILURE(mountOver(records, {.slowListing = 2000ms, .slowLocks = 2000ms}));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startWithClock());
    const QPoint record = recordButton(main);
    ASSERT_GE(record.x(), 0);
    // The application's start looks for leftovers in the record folder,
    // off the window's thread: let that pass first.
    ASSERT_TRUE(test::eventually([&] { return disk->listings() >= 1; }, 10s));
    const auto made = [&] {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(records + "-files", error))
            if (entry.is_regular_file()) return true;
        return false;
    };
    ASSERT_FALSE(made());

    GuiThreadProbe probe;
    ASSERT_TRUE(probe.start(main));
    const auto pressed = Clock::now();
    const int64_t pressedClock = clock->now();
    clickAt(main, record.x(), record.y());
    const bool shown = test::eventually([&] { return recordingTimeShown(); }, 2s);
    const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    EXPECT_TRUE(shown) << "the recording does not show at once\n" << app->log();
    EXPECT_FALSE(session.screenshot(main, "app_recording_slow_share").empty());
    ASSERT_TRUE(test::eventually(made, 30s)) << "no file was made\n" << app->log();
    const double madeS = std::chrono::duration<double>(Clock::now() - pressed).count();
    std::this_thread::sleep_for(3s);
    const int64_t stoppedClock = clock->now();
    ASSERT_TRUE(clickStop(main));
    probe.stop();
    ASSERT_TRUE(test::eventually([&] { return !recordingTimeShown(); }, 5s));
    ASSERT_TRUE(test::eventually([&] { return finishes() > 0; }, 30s)) << app->log();
    ASSERT_EQ(movies(records).size(), 1u) << app->log();
    const std::string path = movies(records).front().first;

    const auto clocks = clockOfPictures(path);
    ASSERT_FALSE(clocks.empty());
    int64_t first = -1, last = -1;
    for (const int64_t c : clocks)
        if (c >= 0) {
            if (first < 0) first = c;
            last = c;
        }
    const double duration = test::number(test::probe(path, "v:0"), "duration");
    std::printf("[ measure ] slow share: the recording showed in %.0f ms, the file was made %.1f s after the press; "
                "press at %lld ms, first picture %lld ms, last %lld ms, stop at %lld ms; %.2f s of movie for %.2f s "
                "between the clicks; the GUI thread's longest gap %.0f ms (%zu pings)\n",
                answeredMs, madeS, (long long)pressedClock, (long long)first, (long long)last, (long long)stoppedClock,
                duration, (stoppedClock - pressedClock) / 1000.0, probe.longestGapMs(), probe.pings());
    EXPECT_GE(madeS, 2.0) << "the share was not slow";
    // The share takes 2 s an answer: a window that waited for it would stop
    // that long; a busy machine alone holds it off for a few hundred ms.
    EXPECT_LT(probe.longestGapMs(), 1000) << "the window stopped while the file was made";
    ASSERT_GE(first, 0) << "no picture shows the clock";
    // From the press (the click takes its way to the window) to the stop.
    EXPECT_GE(first, pressedClock - 100);
    EXPECT_LE(first, pressedClock + 500) << "the pictures before the file was made are lost";
    EXPECT_GE(last, stoppedClock - 500);
    // Nothing between the clicks is missing, and the file is as long as the
    // time its pictures show (a busy machine may hand the stop's click to
    // the window late: the recording then ends later than the click).
    EXPECT_GE(duration, (stoppedClock - pressedClock) / 1000.0 - 0.6) << "the file lost part of the recording";
    EXPECT_NEAR(duration, (last - first) / 1000.0, 0.3) << "the file is not as long as its pictures show";
    EXPECT_EQ(decodeFaults(path), "");
    EXPECT_TRUE(app->running());
}

// A network share that takes seconds to sync a file to disk: Stop answers at
// once and the record button shows, pressed, that the file is being saved,
// while the window goes on; Record pressed meanwhile starts the next
// recording once the file is saved. Each file is then whole, plays and is
// listed in the library.
TEST_F(OtherDisk, StopOnASlowShareAnswersAtOnceShowsTheSavingAndTheFileIsWhole) {
    ASSERT_NO_FATAL_FAILURE(mountOver(records, {.slowSyncs = 3000ms}));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
    ASSERT_TRUE(pressRecord(main)) << app->log();
    std::this_thread::sleep_for(2s);

    GuiThreadProbe probe;
    ASSERT_TRUE(probe.start(main));
    ASSERT_TRUE(clickStop(main));
    const auto pressed = Clock::now();
    pointerAway();
    // The controls go; the record button comes back pressed, in the brand's
    // colour, while the file is saved.
    QRect button;
    const bool shownSaving = test::eventually(
        [&] {
            const QImage p = session.picture(main);
            const QPoint record = recordButtonCentre(p, bar);
            if (record.x() < 0 || recordingTimeShown()) return false;
            button = QRect(record.x() - 14, record.y() - 14, 28, 28);
            return pixelsNear(p, kBrand, 30, button) > 20;
        },
        2s);
    const double answeredMs = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
    EXPECT_FALSE(session.screenshot(main, "app_record_saving_slow_share").empty());
    ASSERT_TRUE(shownSaving) << "the record button does not show the saving\n" << app->log();
    EXPECT_EQ(disk->syncs(), 0) << "saved before the share answered";
    // Its word under the pointer.
    const auto g = AppSession::geometry(main);
    const auto before = appWindows();
    AppSession::movePointer(g.x + button.center().x(), g.y + button.center().y());
    if (const unsigned long tip = waitForNewWindow(before, 2s)) {
        EXPECT_FALSE(session.screenshot(tip, "app_record_saving_tooltip").empty());
        EXPECT_FALSE(session.screenshot(main, "app_record_saving_slow_share_hovered").empty());
    }

    // Record, while the file is still being saved: the next recording waits
    // for it.
    ASSERT_EQ(disk->syncs(), 0) << "the share answered too soon for the test";
    clickAt(main, button.center().x(), button.center().y());
    pointerAway();
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(recordingTimeShown()) << "recording again before the file was saved";
    EXPECT_GT(pixelsNear(session.picture(main), kBrand, 30, button), 20) << "the button no longer shows the saving";
    ASSERT_TRUE(test::eventually([&] { return recordingTimeShown(); }, 30s)) << app->log();
    const double recordingAgainS = std::chrono::duration<double>(Clock::now() - pressed).count();
    probe.stop();
    std::printf("[ measure ] slow share: the saving seen %.0f ms after the stop's click, the next recording ran "
                "%.1f s after it, the GUI thread's longest gap %.0f ms (%zu pings)\n",
                answeredMs, recordingAgainS, probe.longestGapMs(), probe.pings());
    EXPECT_GE(recordingAgainS, 2.5) << "the share was not slow";
    // The share takes 2 s an answer: a window that waited for it would stop
    // that long; a busy machine alone holds it off for a few hundred ms.
    EXPECT_LT(probe.longestGapMs(), 1000) << "the window stopped while the file was saved";
    // The first file was saved before the next one was opened.
    const std::string log = app->log();
    const auto saved = log.find("\nRecord success!\n");
    ASSERT_NE(saved, std::string::npos) << log;
    EXPECT_EQ(log.find("\nStart record\n", log.find("\nStart record\n") + 1), log.find("\nStart record\n", saved))
        << "the next file was opened before the last was saved\n" << log;

    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(pressStop(main)) << app->log();
    const auto made = movies(records);
    ASSERT_EQ(made.size(), 2u) << app->log();
    for (const auto& [path, size] : made) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(test::probe(path, "v:0").empty());
        EXPECT_EQ(decodeFaults(path), "");
        const double duration = test::number(test::probe(path, ""), "duration");
        EXPECT_GT(duration, 1.5);
        EXPECT_NEAR(test::headerDurations(path).movieMilliseconds / 1000, duration, 0.05) << "not finished";
    }

    // Both in the library, side by side, each a tile that shows the logo.
    ASSERT_NE(chooseFromTopMenu(main, bar, libraryEntry), 0u);
    pointerAway();
    const QRgb logoRgb = qRgb(kLogo[2], kLogo[1], kLogo[0]);
    const auto logosInARow = [&](const QImage& p) {
        int most = 0;
        for (int y = 0; y < p.height(); ++y) {
            int runs = 0;
            for (int x = 0, run = 0; x < p.width(); ++x) {
                run = near(p.pixel(x, y), logoRgb, 16) ? run + 1 : 0;
                runs += run == 20;
            }
            most = std::max(most, runs);
        }
        return most;
    };
    const QImage library = waitForPicture(main, [&](const QImage& p) { return logosInARow(p) >= 2; });
    EXPECT_EQ(logosInARow(library), 2) << "the library does not show both movies\n" << app->log();
    EXPECT_FALSE(session.screenshot(main, "app_library_after_slow_save").empty());
    EXPECT_TRUE(app->running());
}

// Quit on a slow share, while a recording runs or while its file is being
// saved: the window goes at once, and the application ends only once the
// file is whole.
TEST_F(OtherDisk, QuitWhileTheFileIsSavedLeavesItWhole) {
    ASSERT_NO_FATAL_FAILURE(mountOver(records, {.slowSyncs = 3000ms}));
    if (IsSkipped()) return;
    std::set<std::string> known;
    for (const bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "quit while saving" : "quit while recording");
        main = startApp(app, stopFirst ? "saving.log" : "recording.log");
        ASSERT_NE(main, 0u);
        ASSERT_NO_FATAL_FAILURE(intoTheCorner(main, bar));
        ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
        ASSERT_TRUE(pressRecord(main)) << app->log();
        std::this_thread::sleep_for(2s);
        const int syncs = disk->syncsBegun();
        if (stopFirst) {
            ASSERT_TRUE(clickStop(main));
            // Quit in the midst of the saving: the share has not answered its sync.
            ASSERT_TRUE(test::eventually([&] { return disk->syncsBegun() > syncs; }, 10s)) << app->log();
        }
        ASSERT_TRUE(AppSession::activate(main));
        const auto quitAt = Clock::now();
        ASSERT_TRUE(AppSession::key("ctrl+q"));
        EXPECT_TRUE(waitForWindowGone(main, 2s)) << "the window stays while the file is saved";
        const double goneS = std::chrono::duration<double>(Clock::now() - quitAt).count();
        const auto code = app->waitForExit(30s);
        ASSERT_TRUE(code.has_value()) << "still running 30 s after Quit\n" << app->log();
        EXPECT_EQ(*code, 0);
        const double endedS = std::chrono::duration<double>(Clock::now() - quitAt).count();
        std::printf("[ measure ] %s: the window went %.2f s after Quit, the application ended after %.1f s\n",
                    stopFirst ? "quit while saving" : "quit while recording", goneS, endedS);
        EXPECT_GT(disk->syncs(), syncs) << "ended before the share answered";
        EXPECT_TRUE(app->log().find("Velorin: quitting") < app->log().find("Record success!")) << app->log();

        const auto made = movies(records, known);
        ASSERT_EQ(made.size(), 1u) << app->log();
        const std::string path = made.front().first;
        known.insert(fs::path(path).filename());
        EXPECT_EQ(decodeFaults(path), "");
        const double duration = test::number(test::probe(path, ""), "duration");
        EXPECT_GT(duration, 1.5);
        EXPECT_NEAR(test::headerDurations(path).movieMilliseconds / 1000, duration, 0.05) << "not finished";
        // Nothing else of it is left in the folder.
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(disk->backing())) files += entry.is_regular_file();
        EXPECT_EQ(files, known.size());
        app.reset();
    }
}

// A share that lets a file be written under its hidden name but will not give
// it its own name: the notice says so and names the folder, and nothing of
// the recording is left there.
TEST_F(OtherDisk, ARecordingThatCannotBeNamedSaysInWhichFolder) {
    ASSERT_NO_FATAL_FAILURE(mountOver(records, {.refuseNaming = true}));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
    ASSERT_TRUE(pressRecord(main)) << app->log();
    const std::string notice =
        "Record notice: The recording in " + records + " stopped: Permission denied. No file of it was kept.";
    EXPECT_TRUE(app->waitForLog(notice, 20s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return recordingTime(main).x() < 0; }, 5s)) << "the toolbar still records";
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(session.screenshot(main, "app_record_not_named_notice").empty());
    EXPECT_TRUE(fs::is_empty(disk->backing())) << "something of the recording is left";
    EXPECT_TRUE(app->running());
}

// Quit while a snapshot is being written on a slow disk (its sync to disk
// answers seconds late): Quit waits for it, the snapshot is whole, and no
// hidden file of it is left; a hidden one that a killed run left there is
// removed by the start.
TEST_F(OtherDisk, QuitWhileASnapshotIsWrittenOnASlowDiskKeepsItWholeAndLeavesNoHiddenFile) {
    ASSERT_NO_FATAL_FAILURE(mountOver(shots, {.slowSyncs = 3000ms}));
    if (IsSkipped()) return;
    const std::string left = disk->backing() + "/.09:15:00.000.png.Ab12xZ";
    std::ofstream(left).close();
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(left); }, 10s)) << "the start left the leftover";
    const int syncs = disk->syncsBegun();
    clickAt(main, AppSession::geometry(main).width - kSnapshotFromRight, toolbarY(bar));
    ASSERT_TRUE(test::eventually([&] { return disk->syncsBegun() > syncs; }, 10s)) << "no snapshot written\n"
                                                                                   << app->log();
    ASSERT_TRUE(AppSession::activate(main));
    ASSERT_TRUE(AppSession::key("ctrl+q"));
    const auto code = app->waitForExit(30s);
    ASSERT_TRUE(code.has_value()) << "still running 30 s after Quit\n" << app->log();
    EXPECT_EQ(*code, 0);
    EXPECT_GT(disk->syncs(), syncs) << "ended before the disk answered";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk->backing())) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names) << "\n" << app->log();
    EXPECT_TRUE(std::regex_match(names.front(), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d\.png)"))) << names.front();
    const QImage snapshot(QString::fromStdString(disk->backing() + "/" + names.front()));
    EXPECT_EQ(snapshot.size(), QSize(1280, 720)) << "the snapshot is not whole";
}

// A disk that refuses ':' in a name, whether with EINVAL as the kernel's
// vfat and exFAT or with EPERM as a user-space FAT driver: the snapshot is
// saved under the same time written with '-', the notice names it, and the
// library lists it.
TEST_F(OtherDisk, ASnapshotOnADiskThatRefusesColonsIsSavedNamedAndListed) {
    for (const int refusal : {EPERM, EINVAL}) {
        SCOPED_TRACE(refusal == EPERM ? "EPERM" : "EINVAL");
        app.reset();
        disk.reset();
        fs::remove_all(shots + "-files");  // the first disk's snapshot
        ASSERT_NO_FATAL_FAILURE(mountOver(shots, {.refusedCharacters = ":", .nameRefusal = refusal}));
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        ASSERT_NO_FATAL_FAILURE(waitForTheLogo());
        const auto before = appWindows();
        clickAt(main, AppSession::geometry(main).width - kSnapshotFromRight, toolbarY(bar));
        const std::string snapshot = waitForFile(shots);
        ASSERT_FALSE(snapshot.empty()) << app->log();
        const std::string name = fs::path(snapshot).filename();
        EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d\d-\d\d-\d\d\.\d\d\d\.png)"))) << name;
        EXPECT_FALSE(QImage(QString::fromStdString(snapshot)).isNull());
        EXPECT_TRUE(app->waitForLog("takes no \":\" in a name; the snapshot is named " + snapshot)) << app->log();
        const unsigned long tip = waitForNewWindow(before);
        ASSERT_NE(tip, 0u) << "no snapshot notice";
        if (refusal != EPERM) continue;
        EXPECT_FALSE(session.screenshot(tip, "app_snapshot_saved_colonless_name").empty());

        // The library lists it: a tile that shows the logo.
        AppSession::key("Escape");
        ASSERT_NE(chooseFromTopMenu(main, bar, libraryEntry), 0u);
        pointerAway();
        const QRgb logoRgb = qRgb(kLogo[2], kLogo[1], kLogo[0]);
        const QImage library =
            waitForPicture(main, [&](const QImage& p) { return pixelsNear(p, logoRgb, 16, p.rect()) > 100; });
        EXPECT_GT(pixelsNear(library, logoRgb, 16, library.rect()), 100) << "the library shows no snapshot\n"
                                                                         << app->log();
        EXPECT_FALSE(session.screenshot(main, "app_library_colonless_snapshot").empty());
        EXPECT_TRUE(app->running());
    }
}

}  // namespace
}  // namespace velorin::testing
