// SPDX-License-Identifier: GPL-3.0-or-later
// What the preview shows see-through is what every output shows, against the
// running application under Xvfb with openbox: the test phone on loopback
// streams its colour bars, filling the frame, and each effect that makes
// pixels transparent (Remove, Transparency 50 %, Blur with Transparency,
// Chroma key, Chroma key with Transparency) is turned on from the window as
// a person does it, with no background and with a still picture whose upper
// part is half transparent and whose lower part is transparent over a colour
// the file keeps there. For each, the mean levels of the red bar (kept but
// for Remove) and of the green bar (keyed by Chroma key) over both parts are
// measured in the preview, in the camera as a GStreamer program reads it
// through velorinvirtualcamsrc, in a recording's picture and in a snapshot,
// and held to the value computed from the bars' colour, their alpha and what
// lies under them: the preview's dark ground there, opaque black in the
// outputs, which carry no alpha.
#include <gtest/gtest.h>

#include <QPainter>

#include <array>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/ConfigDb.h"
#include "support/Eventually.h"
#include "support/MediaProbe.h"
#include "tests/app/PluginFrameWatcher.h"
#include "tests/app/StreamingPeer.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
using Colour = std::array<double, 3>;  // B, G, R

// The bars the phone sends (75 % red and green), where they lie in its
// 640 x 480 picture, and the parts of them measured: well inside each bar,
// one part over the still's upper part and one over its lower part.
constexpr int kPhoneWidth = 640, kPhoneHeight = 480;
const Colour kRed{0, 0, 191}, kGreen{0, 191, 0};
struct Part {
    const char* name;
    Colour colour;
    int left, top, right, bottom;  // in the phone's picture
    bool upper;                    // over the still's upper part
};
const Part kParts[] = {
    {"red bar, upper", kRed, 415, 30, 465, 110, true},
    {"red bar, lower", kRed, 415, 215, 465, 290, false},
    {"green bar, upper", kGreen, 255, 30, 305, 110, true},
    {"green bar, lower", kGreen, 255, 215, 305, 290, false},
};

// The still: 1280 x 720, its upper 280 rows a sky at alpha 128, then
// transparent over magenta, and a strip of violet at its foot (opaque,
// under the phone's moving pattern) by which its cell in the panel is found.
constexpr int kStillWidth = 1280, kStillHeight = 720, kUpperRows = 280, kMarkerRows = 600;
const Colour kSky{230, 160, 40}, kHidden{255, 0, 255}, kMarker{255, 0, 120};
constexpr int kSkyAlpha = 128;

// What lies under the camera picture: the preview's backdrop (qd_black) or
// the outputs' opaque black.
const Colour kPreviewGround{0x17, 0x13, 0x12}, kBlack{0, 0, 0};

QRgb rgb(const Colour& c) { return qRgb(int(c[2]), int(c[1]), int(c[0])); }

struct Effect {
    const char* name;
    bool remove, blur, chromaKey, halfTransparent;
};
const Effect kEffects[] = {
    {"Remove", true, false, false, false},
    {"Transparency 50 %", false, false, false, true},
    {"Blur with Transparency", false, true, false, true},
    {"Chroma key", false, false, true, false},
    {"Chroma key with Transparency", false, false, true, true},
};

// The alpha a part of the phone's picture has under an effect: the
// segmentation finds no person in the bars, the key takes the green bar, and
// the transparency stage makes 255 into 127.
double alphaOf(const Effect& effect, const Part& part) {
    if (effect.remove) return 0;
    if (effect.chromaKey && part.colour == kGreen) return 0;
    return effect.halfTransparent ? 127.0 / 255.0 : 1.0;
}

// The level a part shows: the bar at its alpha over the still at its alpha
// over the ground.
Colour expected(const Effect& effect, const Part& part, bool still, const Colour& ground) {
    const double a = alphaOf(effect, part);
    const double b = still && part.upper ? kSkyAlpha / 255.0 : 0.0;
    Colour out;
    for (int c = 0; c < 3; ++c) out[c] = a * part.colour[c] + (1 - a) * (b * kSky[c] + (1 - b) * ground[c]);
    return out;
}

// The mean B, G, R of a rectangle of a picture.
Colour meanOf(const QImage& picture, const QRect& rect) {
    Colour sum{0, 0, 0};
    long n = 0;
    const QRect inside = rect.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QRgb p = picture.pixel(x, y);
            sum[0] += qBlue(p), sum[1] += qGreen(p), sum[2] += qRed(p);
            ++n;
        }
    if (n > 0)
        for (double& v : sum) v /= double(n);
    return sum;
}

double farthest(const Colour& a, const Colour& b) {
    double d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(a[c] - b[c]));
    return d;
}

// How far the measured levels may lie from the computed ones: the phone's
// H.264, the camera's 4:2:2 and the recording's 4:2:0 coding, and scaling.
constexpr double kTolerance = 12;

std::string text(const Colour& c) {
    char out[40];
    std::snprintf(out, sizeof out, "%3.0f,%3.0f,%3.0f", c[2], c[1], c[0]);  // as R,G,B
    return out;
}

// Where the phone's picture lies in a view: the outputs stretch the frame
// over theirs; the preview shows it mirrored, its width filling the box and
// its top at the box's top.
struct Placement {
    bool mirrored = false;
    double left = 0, top = 0, scaleX = 1, scaleY = 1;

    static Placement stretched(const QImage& frame) {
        return {false, 0, 0, double(frame.width()) / kPhoneWidth, double(frame.height()) / kPhoneHeight};
    }
    QRect of(const Part& part) const {
        const double x0 = mirrored ? left + (kPhoneWidth - part.right) * scaleX : left + part.left * scaleX;
        const double width = (part.right - part.left) * scaleX;
        return QRect(int(x0), int(top + part.top * scaleY), int(width), int((part.bottom - part.top) * scaleY));
    }
};

class SeeThrough : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        records = session.home() + "/records";
        shots = session.home() + "/shots";
        fs::create_directories(records);
        fs::create_directories(shots);
        const std::string config = session.dataFolder() + "/Velorin/Config";
        fs::create_directories(config);
        fs::copy_file(std::string(VELORIN_BINARY_DIR) + "/resources/ConfigData.db3", config + "/ConfigData.sqlite3");
        ConfigDb settings(config + "/ConfigData.sqlite3");
        ASSERT_TRUE(settings.isOpen());
        for (const auto& [key, value] : {std::pair{"RecordDir", records}, {"RecordFormat", "mp4"},
                                        {"RecordResolution", "720"}, {"SnapshotDir", shots},
                                        {"SnapshotDelay", "immediately"}, {"SnapshotFormat", "png"},
                                        {"SnapshotSound", "close"}})
            settings.set(key, value);
        setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
        // The still among the user's own backgrounds, which the panel lists.
        const std::string backgrounds = session.dataFolder() + "/Velorin/Background";
        fs::create_directories(backgrounds);
        QImage still(kStillWidth, kStillHeight, QImage::Format_ARGB32);
        for (int y = 0; y < kStillHeight; ++y)
            for (int x = 0; x < kStillWidth; ++x) {
                const bool marker = y >= kMarkerRows;
                const QRgb colour = rgb(y < kUpperRows ? kSky : marker ? kMarker : kHidden);
                still.setPixel(x, y, qRgba(qRed(colour), qGreen(colour), qBlue(colour),
                                           y < kUpperRows ? kSkyAlpha : marker ? 255 : 0));
            }
        ASSERT_TRUE(still.save(QString::fromStdString(backgrounds + "/see-through.png"), "PNG"));
    }
    void TearDown() override {
        AppEndToEnd::TearDown();
        unsetenv("PULSE_SERVER");
    }

    // The preview: right of the tool column, between the toolbar and the scenes.
    QRect preview(const QImage& p) const {
        return {kToolColumnRight, bar.dividerY + 53, p.width() - kToolColumnRight, p.height() - bar.dividerY - 173};
    }
    // Where the bars lie in the preview, from the red bar of the phone's
    // picture as it is shown with no effect.
    bool findPhoneInPreview() {
        const QImage p = waitForPicture(main, [&](const QImage& q) { return barBox(q, kRed).width() > 60; }, 10s);
        const QRect red = barBox(p, kRed);
        if (red.width() <= 60) return false;
        shown.mirrored = true;
        shown.scaleX = shown.scaleY = double(red.width()) / 80;
        // Mirrored: the red bar's right edge (x = 480) is on the left.
        shown.left = red.left() - (kPhoneWidth - 480) * shown.scaleX;
        shown.top = red.top();
        return true;
    }
    QRect barBox(const QImage& p, const Colour& colour) const {
        QRect box;
        const QRect area = preview(p);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (near(p.pixel(x, y), rgb(colour), 30)) box |= QRect(x, y, 1, 1);
        return box;
    }
    // Clicks a cell of the Effects grid, found from the Chroma key cell's green face.
    void clickEffect(QPoint fromChromaKey) {
        pointerAway();
        const QImage p = session.picture(main);
        const QPoint chroma = centreOf(p, qRgb(35, 135, 79), 8, QRect(0, 0, 300, 300), 200);
        ASSERT_GE(chroma.x(), 0) << "no Chroma key cell in the Effects grid";
        clickAt(main, chroma.x() + fromChromaKey.x(), chroma.y() + fromChromaKey.y());
    }
    // Clicks the still's cell in the background panel.
    void chooseStill() {
        const QRect column(kToolColumnLeft, bar.dividerY, kToolColumnRight - kToolColumnLeft, 10000);
        const auto cell = [&](const QImage& p) { return centreOf(p, rgb(kMarker), 16, column, 100); };
        const QPoint at = scrolledToCell(main, bar, cell, 3s);
        ASSERT_GE(at.x(), 0) << "no cell of the still in the background panel";
        // Above the marker strip: the cell's picture.
        clickAt(main, at.x(), at.y() - 20);
    }
    // Moves the toolbar's transparency slider to `percent` (50 or 100): in
    // the transform popover, the middle between the zoom slider's thumb at 0
    // and the transparency slider's at 100, or that end.
    void setTransparency(int percent) {
        pointerAway();
        const auto before = appWindows();
        clickAt(main, kToolColumnRight + 147, toolbarY(bar));
        const unsigned long popover = waitForNewWindow(before);
        ASSERT_NE(popover, 0u) << "the transform popover did not open";
        const QImage p = waitForPicture(popover, [](const QImage& q) {
            return centreOf(q, kBrand, 40, QRect(0, 80, q.width(), 50), 20).x() >= 0 &&
                   centreOf(q, kBrand, 40, QRect(0, 130, q.width(), 50), 20).x() >= 0;
        });
        if (!thumbs) {
            const QPoint transparency = centreOf(p, kBrand, 40, QRect(0, 80, p.width(), 50), 20);
            const QPoint zoom = centreOf(p, kBrand, 40, QRect(0, 130, p.width(), 50), 20);
            ASSERT_GE(transparency.x(), 0) << "no transparency slider";
            ASSERT_GE(zoom.x(), 0) << "no zoom slider";
            thumbs = std::pair{zoom.x(), transparency};  // 0 and 100
        }
        // Clicked until the thumb shows there (a popover still settling may miss the first).
        const int x = percent == 100 ? thumbs->second.x() + 4 : (thumbs->first + thumbs->second.x()) / 2;
        const int at = percent == 100 ? thumbs->second.x() : x;
        const auto thumbThere = [&](const QImage& q) {
            return std::abs(centreOf(q, kBrand, 40, QRect(0, 80, q.width(), 50), 20).x() - at) <= 3;
        };
        for (int attempt = 0; attempt < 3 && (attempt == 0 || !thumbThere(session.picture(popover))); ++attempt) {
            clickAt(popover, x, thumbs->second.y());
            waitForPicture(popover, thumbThere, 2s);
        }
        EXPECT_TRUE(thumbThere(session.picture(popover))) << "the transparency slider did not move to " << percent;
        AppSession::key("Escape");
        EXPECT_TRUE(waitForWindowGone(popover));
        pointerAway();
    }
    void apply(const Effect& effect, bool on) {
        if (effect.remove) {
            ASSERT_NO_FATAL_FAILURE(clickEffect({0, 60}));
        }
        if (effect.blur) {
            ASSERT_NO_FATAL_FAILURE(clickEffect({-108, 60}));
        }
        if (effect.chromaKey) {
            ASSERT_NO_FATAL_FAILURE(clickEffect({0, 0}));
        }
        if (effect.halfTransparent) {
            ASSERT_NO_FATAL_FAILURE(setTransparency(on ? 50 : 100));
        }
    }

    // Whether every part of a picture of a view shows its computed level.
    bool shows(const QImage& picture, const Placement& where, const Effect& effect, const Colour& ground) const {
        for (const Part& part : kParts)
            if (farthest(meanOf(picture, where.of(part)), expected(effect, part, overStill, ground)) > kTolerance)
                return false;
        return true;
    }

    // The file that came into `folder` that is not in `known`, once whole.
    static std::string newFile(const std::string& folder, std::set<std::string>& known, const std::string& ext) {
        std::string found;
        test::eventually(
            [&] {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(folder, error))
                    if (entry.is_regular_file() && entry.path().extension() == ext && entry.file_size() > 0 &&
                        !known.count(entry.path().string()))
                        found = entry.path().string();
                return !found.empty();
            },
            10s);
        if (!found.empty()) known.insert(found);
        return found;
    }
    QImage snapshot() {
        clickAt(main, AppSession::geometry(main).width - kSnapshotFromRight, toolbarY(bar));
        const std::string file = newFile(shots, shotsSeen, ".png");
        return file.empty() ? QImage() : QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_RGB32);
    }
    // The recordings the log says were saved.
    std::size_t savedRecordings() const {
        const std::string log = app->log();
        std::size_t count = 0;
        for (auto at = log.find("Record success!"); at != std::string::npos; at = log.find("Record success!", at + 1))
            ++count;
        return count;
    }
    // About a second and a half recorded from the toolbar; its picture 0.8 s in.
    QImage recording() {
        pointerAway();
        const QPoint record = recordButtonCentre(session.picture(main), bar);
        if (record.x() < 0) return {};
        clickAt(main, record.x(), record.y());
        if (!test::eventually([&] { return recordingTimeCentre(session.picture(main), bar).x() >= 0; }, 5s)) return {};
        std::this_thread::sleep_for(1500ms);
        // The stop button of the recording controls, left of the time.
        const QImage p = session.picture(main);
        const QPoint time = recordingTimeCentre(p, bar);
        int left = time.x();
        while (left > 0 && !near(p.pixel(left, time.y()), kGround, 3)) --left;
        const std::size_t saved = savedRecordings();
        clickAt(main, left + 4 + 20 + 8 + 10, time.y());
        if (!test::eventually([&] { return recordingTimeCentre(session.picture(main), bar).x() < 0; }, 5s)) return {};
        // The file is saved off the window's thread, after the toolbar stopped.
        if (!test::eventually([&] { return savedRecordings() > saved; }, 10s)) return {};
        const std::string movie = newFile(records, moviesSeen, ".mp4");
        if (movie.empty()) return {};
        const auto video = test::probe(movie, "v:0");
        const auto picture =
            test::pictureAt(movie, 0.8, int(test::number(video, "width")), int(test::number(video, "height")));
        if (!picture) return {};
        return QImage(picture->baseAddress(), picture->width(), picture->height(), int(picture->bytesPerRow()),
                      QImage::Format_ARGB32)
            .convertToFormat(QImage::Format_RGB32);
    }
    // The preview and the camera's frame side by side, of one height, as
    // build/screenshots/<name>.png.
    static void keepBeside(const QImage& preview, const QImage& camera, const std::string& name) {
        const QImage right = camera.scaledToHeight(preview.height(), Qt::SmoothTransformation);
        QImage both(preview.width() + 16 + right.width(), preview.height(), QImage::Format_RGB32);
        both.fill(Qt::white);
        QPainter painter(&both);
        painter.drawImage(0, 0, preview);
        painter.drawImage(preview.width() + 16, 0, right);
        painter.end();
        const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
        fs::create_directories(folder);
        EXPECT_TRUE(both.save(QString::fromStdString(folder + "/" + name + ".png"), "PNG"));
    }

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    Placement shown;
    bool overStill = false;  // the still is the background
    std::optional<std::pair<int, QPoint>> thumbs;
    std::string records, shots;
    std::set<std::string> shotsSeen, moviesSeen;
};

TEST_F(SeeThrough, ThePreviewAndEveryOutputShowEachEffectsTransparencyOnceOverWhatLiesUnderIt) {
    const ScopedVariable plugins = PluginFrameWatcher::privatePluginFolder(session.home());
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_TRUE(waitForDiscovery(*app)) << app->log();
    StreamingPeer phone("127.0.0.2", 0, kDiscoveryPort, true);
    ASSERT_TRUE(phone.started()) << app->log();
    ASSERT_TRUE(findPhoneInPreview()) << "the preview does not show the phone\n" << app->log();
    // The camera as a call program reads it, from here on.
    PluginFrameWatcher camera([](const QImage&) { return true; });
    ASSERT_TRUE(camera.open());
    ASSERT_TRUE(camera.waitForFrames(PluginFrameWatcher::Clock::now(), 5, 15s)) << "no camera frames\n" << app->log();

    const Effect none{"no effect", false, false, false, false};
    const auto previewShows = [&](const Effect& effect) {
        return shows(waitForPicture(main, [&](const QImage& p) { return shows(p, shown, effect, kPreviewGround); },
                                    10s),
                     shown, effect, kPreviewGround);
    };
    for (const bool still : {false, true}) {
        overStill = still;
        const std::string background = still ? "still" : "none";
        if (still) {
            // Choosing a background turns Remove on; the table goes on from the bars whole.
            ASSERT_NO_FATAL_FAILURE(chooseStill());
            ASSERT_TRUE(previewShows(kEffects[0])) << "the still did not come with Remove\n" << app->log();
            ASSERT_NO_FATAL_FAILURE(apply(kEffects[0], false));
            ASSERT_TRUE(previewShows(none)) << "the preview does not show the bars whole over the still";
        }
        for (const Effect& effect : kEffects) {
            SCOPED_TRACE(std::string(effect.name) + " over " + background);
            ASSERT_NO_FATAL_FAILURE(apply(effect, true));
            const QImage window =
                waitForPicture(main, [&](const QImage& p) { return shows(p, shown, effect, kPreviewGround); }, 15s);
            ASSERT_TRUE(camera.waitForFrames(PluginFrameWatcher::Clock::now(), 5, 10s)) << "the camera stopped sending";
            const QImage frame = camera.last();
            const QImage shot = snapshot();
            const QImage recorded = recording();
            ASSERT_FALSE(shot.isNull()) << "no snapshot\n" << app->log();
            ASSERT_FALSE(recorded.isNull()) << "no recording\n" << app->log();
            if (effect.remove || (effect.chromaKey && effect.halfTransparent))
                keepBeside(window.copy(preview(window)), frame,
                           std::string("app_see_through_") + (effect.remove ? "remove" : "chroma_key_half") +
                               "_over_" + background + "_preview_and_camera");

            const struct {
                const char* name;
                const QImage& picture;
                Placement where;
                Colour ground;
            } views[] = {
                {"preview", window, shown, kPreviewGround},
                {"camera", frame, Placement::stretched(frame), kBlack},
                {"recording", recorded, Placement::stretched(recorded), kBlack},
                {"snapshot", shot, Placement::stretched(shot), kBlack},
            };
            for (const Part& part : kParts) {
                std::string row;
                for (const auto& view : views) {
                    const Colour seen = meanOf(view.picture, view.where.of(part));
                    const Colour want = expected(effect, part, still, view.ground);
                    row += std::string("  ") + view.name + " " + text(seen) + " (" + text(want) + ")";
                    EXPECT_LE(farthest(seen, want), kTolerance) << view.name << ", " << part.name << ": "
                                                                << text(seen) << " where " << text(want) << " is due";
                }
                std::printf("[ measure ] %s over %s, %s:%s\n", effect.name, background.c_str(), part.name, row.c_str());
            }

            ASSERT_NO_FATAL_FAILURE(apply(effect, false));
            ASSERT_TRUE(previewShows(none)) << "the preview does not show the bars whole again";
        }
    }
    EXPECT_TRUE(app->running()) << app->log();
}

}  // namespace
}  // namespace velorin::testing
