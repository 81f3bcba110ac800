// SPDX-License-Identifier: GPL-3.0-or-later
// The home view's preview while a phone streams: on a private Xvfb, the real
// home controller and home view at 1074 x 602 (and 1600 x 1000), the tests'
// phone sending 1080p25 H.264 with each frame's index stamped into it over
// loopback for 20 s. Counters: the GUI thread's CPU (its /proc task entry)
// per wall second, the overlay's paints a second, and the latency from the
// phone's send of a frame to the end of the paint that first drew it (the
// index read back from the painted picture). Goals: GUI thread under 25 % of
// one core, at least 24 paints a second, median latency under 25 ms, 99th
// percentile under 50 ms. Also with a still background and a brand, and
// with the floating camera window open at 320 x 180 beside the home view
// (goals: GUI thread under 35 %, both views at least 24 paints a second, the
// window painting the same picture as the preview, no copy of its own).
//
// A second benchmark drags the camera box: 60 move events over the box and
// 60 over its right handle, each handler timed (goal: under 1 ms each).
#include <benchmark/benchmark.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ProcessCpu.h"
#include "home/BrandConfig.h"
#include "home/HomeViewModel.h"
#include "platform/dispatch/Queue.h"
#include "sources/lan/DeviceManager.h"
#include "sources/lan/DeviceManagerRegistry.h"
#include "sources/lan/UdpDiscover.h"
#include "tests/support/H264StreamMaker.h"
#include "tests/support/HomeStartSteps.h"
#include "tests/support/PhoneLink.h"
#include "tests/support/TempHome.h"
#include "ui/home/CameraPreviewBox.h"
#include "ui/home/CanvasOverlay.h"
#include "ui/home/DragCamView.h"
#include "ui/home/HomeView.h"
#include "ui/home/PreviewCanvas.h"
#include "ui/base/AppLook.h"
#include "ui/base/MainQueuePump.h"
#include "bench/ui/XvfbApplication.h"  // last: it undefines Xlib's macros

namespace velorin::bench {
namespace {

using namespace velorin::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int kFps = 25;
constexpr int kLoopFrames = 125;  // five seconds, sent again and again
constexpr auto kMeasured = 20s;

// The X server and the application, made once for the program.
QApplication* application() { return xvfbApplication("ui_preview_bench"); }

// One picture as the phone sends it: its units, parameter sets first at a key frame.
using Picture = std::vector<Unit>;

const std::vector<Picture>& pictures() {
    static const std::vector<Picture> made = [] {
        H264StreamMaker::Options options;
        options.width = 1920;
        options.height = 1080;
        options.fps = kFps;
        options.keyInterval = kFps;  // the loop starts again on a key frame
        options.stampIndex = true;
        H264StreamMaker maker(options);
        std::vector<Picture> out(1);
        for (auto& unit : maker.makeStream(kLoopFrames)) {
            const int type = H264StreamMaker::nalType(unit);
            out.back().push_back(std::move(unit));
            if (type == 1 || type == 5) out.emplace_back();
        }
        out.pop_back();
        return out;
    }();
    return made;
}

// Notes the end of each paint of the overlay and the index it drew.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ui::CanvasOverlay* overlay) : overlay_(overlay) { overlay_->installEventFilter(this); }
    ~PaintWatch() override { overlay_->removeEventFilter(this); }

    std::function<void(int index, Clock::time_point end)> onPaint;
    int paints = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != overlay_ || event->type() != QEvent::Paint || inside_) return false;
        // Deliver the paint here, to time its end.
        inside_ = true;
        QCoreApplication::sendEvent(overlay_, event);
        inside_ = false;
        const auto end = Clock::now();
        ++paints;
        const QImage& drawn = overlay_->paintedCamera();
        if (!drawn.isNull() && onPaint)
            onPaint(H264StreamMaker::stampedIndex(drawn.constBits(), std::size_t(drawn.bytesPerLine()), drawn.width(),
                                                  drawn.height()),
                    end);
        return true;
    }

private:
    ui::CanvasOverlay* overlay_;
    bool inside_ = false;
};

// The controller on the GUI thread with its phone registry on free loopback
// ports, a phone admitted on 127.0.0.2 and the home view on screen.
// Counts the paints of any widget.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) : widget_(widget) { widget_->installEventFilter(this); }
    ~PaintCount() override { widget_->removeEventFilter(this); }
    int paints = 0;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::Paint) ++paints;
        return false;
    }

private:
    QWidget* widget_;
};

class Preview {
public:
    explicit Preview(QSize size) {
        pump_ = std::make_unique<ui::MainQueuePump>();
        phoneUdp_ = std::make_unique<PhoneUdp>("127.0.0.2", 0);
        UdpDiscover::Options discoverOptions;
        discoverOptions.bindPort = 0;
        discoverOptions.peerPort = phoneUdp_->port();
        discoverOptions.wireless.port = 0;
        discover_ = UdpDiscover::create(discoverOptions);
        devices_ = DeviceManager::create(discover_);
        DeviceManagerRegistry::install(devices_);
        HomeViewModel::Services services;
        services.startDefaultCamera = false;
        services.deviceManager = [this] { return devices_; };
        services.cameraExtension.reset();
        model_ = HomeViewModel::create(services);
        // The parts of the start the preview needs; no analytics, no USB.
        HomeStartSteps::attachDelegates(*model_, true);
        HomeStartSteps::observeDeviceManager(*model_);
        model_->setupScenes();
        view_ = std::make_unique<ui::HomeView>(model_);
        view_->resize(size);
        view_->move(0, 0);
        view_->show();
        (void)QTest::qWaitForWindowExposed(view_.get(), 5000);
    }
    ~Preview() {
        stopSending();
        floatingPaints_.reset();
        floating_.reset();
        watch_.reset();
        view_.reset();
        HomeStartSteps::attachDelegates(*model_, false);
        model_.reset();
        phone_.reset();
        DeviceRegistry::setShared(nullptr);
        devices_.reset();
        discover_.reset();
        pump_.reset();
    }

    HomeViewModel& model() { return *model_; }
    ui::HomeView& view() { return *view_; }

    // Opens the floating camera window at 320 x 180 beside the view.
    ui::DragCamView* openFloating() {
        floating_ = std::make_unique<ui::DragCamView>(ui::DragCameraViewModel::create());
        floating_->move(view_->width() > 1200 ? 1200 : 1100, 40);
        floating_->show();
        (void)QTest::qWaitForWindowExposed(floating_.get(), 5000);
        floatingPaints_ = std::make_unique<PaintCount>(floating_.get());
        return floating_.get();
    }

    // Admits the phone and starts it sending at 25 a second.
    std::string connect() {
        phoneUdp_->send("quadrell-camera-m:Bench", "127.0.0.1", discover_->localPort());
        const auto until = Clock::now() + 5s;
        while (!devices_->contains("127.0.0.2")) {
            if (Clock::now() > until) return "the phone was not listed";
            QTest::qWait(10);
        }
        phone_ = std::make_unique<PhoneTcp>("127.0.0.2", "127.0.0.1", discover_->wirelessServer()->port());
        if (!phone_->connected() || !phone_->sendJson(200, R"({"platfrom": "ios"})")) return "the phone link failed";
        sent_.assign(kLoopFrames, {});
        seen_.assign(kLoopFrames, {});
        sender_ = std::thread([this] { send(); });
        while (!model_->cameraFrame()) {
            if (Clock::now() > until + 10s) return "no camera frame reached the preview";
            QTest::qWait(10);
        }
        watch_ = std::make_unique<PaintWatch>(view_->canvas()->overlay());
        watch_->onPaint = [this](int index, Clock::time_point end) { painted(index, end); };
        return {};
    }

    struct Result {
        double guiCpuPercent;
        double paintsPerSecond;
        double floatingPaintsPerSecond = 0;
        // Of the floating window's paints, the share that drew the very
        // memory of the controller's picture the preview last painted.
        double floatingSharedShare = 0;
        std::vector<double> latencies;
    };
    // Turns the GUI thread's event loop for `span`, measuring.
    Result measure(Clock::duration span) {
        const pid_t gui = pid_t(syscall(SYS_gettid));
        {
            std::lock_guard lock(mutex_);
            latencies_.clear();
            seen_.assign(kLoopFrames, {});
        }
        const int paintsBefore = watch_->paints;
        const int floatingBefore = floatingPaints_ ? floatingPaints_->paints : 0;
        int checks = 0, shared = 0;
        const double cpuBefore = cpuMilliseconds(gui);
        const auto start = Clock::now();
        while (Clock::now() - start < span) {
            QTest::qWait(50);
            if (floating_ && !floating_->paintedCamera().isNull()) {
                ++checks;
                const auto& picture = model_->cameraFrame();
                if (picture && floating_->paintedCamera().constBits() == picture->pixels().data) ++shared;
            }
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        Result result;
        result.guiCpuPercent = 100 * (cpuMilliseconds(gui) - cpuBefore) / 1000 / wall;
        result.paintsPerSecond = (watch_->paints - paintsBefore) / wall;
        if (floating_) {
            result.floatingPaintsPerSecond = (floatingPaints_->paints - floatingBefore) / wall;
            result.floatingSharedShare = checks ? double(shared) / checks : 0;
        }
        std::lock_guard lock(mutex_);
        result.latencies = latencies_;
        return result;
    }

private:
    void send() {
        const auto& all = pictures();
        const auto period = std::chrono::nanoseconds(1'000'000'000 / kFps);
        auto next = Clock::now();
        for (std::size_t n = 0; sending_; ++n, next += period) {
            std::this_thread::sleep_until(next);
            const std::size_t index = n % all.size();
            {
                std::lock_guard lock(mutex_);
                sent_[index] = Clock::now();
            }
            const auto& units = all[index];
            std::size_t i = 0;
            if (units.size() >= 3 && H264StreamMaker::nalType(units[0]) == 7 && H264StreamMaker::nalType(units[1]) == 8) {
                if (!phone_->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1]))) return;
                i = 2;
            }
            for (; i < units.size(); ++i)
                if (!phone_->sendMessage(202, units[i])) return;
        }
    }
    void stopSending() {
        sending_ = false;
        if (sender_.joinable()) sender_.join();
    }
    // The first paint of each sent frame counts.
    void painted(int index, Clock::time_point end) {
        std::lock_guard lock(mutex_);
        if (index < 0 || index >= kLoopFrames || sent_[index] == Clock::time_point{}) return;
        if (seen_[index] == sent_[index]) return;
        seen_[index] = sent_[index];
        latencies_.push_back(std::chrono::duration<double, std::milli>(end - sent_[index]).count());
    }

    std::unique_ptr<ui::MainQueuePump> pump_;
    std::unique_ptr<PhoneUdp> phoneUdp_;
    std::shared_ptr<UdpDiscover> discover_;
    std::shared_ptr<DeviceManager> devices_;
    HomeViewModelRef model_;
    std::unique_ptr<ui::HomeView> view_;
    std::unique_ptr<PhoneTcp> phone_;
    std::unique_ptr<PaintWatch> watch_;
    std::unique_ptr<ui::DragCamView> floating_;
    std::unique_ptr<PaintCount> floatingPaints_;
    std::thread sender_;
    std::atomic<bool> sending_{true};
    std::mutex mutex_;
    std::vector<Clock::time_point> sent_, seen_;
    std::vector<double> latencies_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * double(values.size())))];
}

imaging::ImageRef solidPicture(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    auto image = imaging::Image::create(width, height, imaging::ImageLayout::bgra, imaging::AlphaMode::straight);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image->pixels().row(y);
        for (int x = 0; x < width; ++x) row[4 * x] = b, row[4 * x + 1] = g, row[4 * x + 2] = r, row[4 * x + 3] = 255;
    }
    return image;
}

enum Scene { cameraOnly = 0, stillAndBrand = 1, withFloating = 2 };

void BM_PhonePreview(benchmark::State& state) {
    if (!application()) return state.SkipWithError("no X server");
    test::TempHome home;
    const QSize size(int(state.range(0)), int(state.range(1)));
    (void)pictures();  // encoded before the clock starts
    Preview preview(size);
    if (const auto error = preview.connect(); !error.empty()) return state.SkipWithError(error.c_str());
    if (state.range(2) == stillAndBrand) {
        preview.model().setBackgroundFrame(solidPicture(1920, 1080, 180, 120, 60));
        auto brand = std::make_shared<BrandConfig>();
        brand->setBrandOpened(true);
        preview.model().setBrandDataConfig(brand);
        preview.model().setBrandFrame(solidPicture(160, 60, 240, 240, 240));
        // The camera in its corner box over the background.
        preview.model().layoutCameraBox(false);
    }
    if (state.range(2) == withFloating) preview.openFloating();
    QTest::qWait(1000);  // settles after the scene binds
    for (auto _ : state) {
        const auto result = preview.measure(kMeasured);
        if (result.latencies.empty()) return state.SkipWithError("no frame was painted");
        state.counters["gui_cpu_pct"] = result.guiCpuPercent;
        state.counters["paints_per_s"] = result.paintsPerSecond;
        state.counters["median_ms"] = percentile(result.latencies, 0.5);
        state.counters["p99_ms"] = percentile(result.latencies, 0.99);
        state.counters["frames_drawn"] = double(result.latencies.size());
        if (state.range(2) == withFloating) {
            state.counters["floating_paints_per_s"] = result.floatingPaintsPerSecond;
            state.counters["floating_same_picture"] = result.floatingSharedShare;
        }
    }
}

// Sends one mouse event to `target` and answers how long its handling took.
double timedMouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, at, target->mapToGlobal(at), button, held, Qt::NoModifier);
    const auto start = Clock::now();
    QApplication::sendEvent(target, &event);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The camera box dragged by 60 move events, then resized by 60 events on its
// right handle; the time of each handler.
void BM_CameraBoxDrag(benchmark::State& state) {
    if (!application()) return state.SkipWithError("no X server");
    test::TempHome home;
    Preview preview({1074, 602});
    auto& model = preview.model();
    model.setCameraFrame(solidPicture(1280, 720, 90, 90, 90));
    auto* box = preview.view().canvas()->cameraBox();
    for (auto _ : state) {
        model.setCameraBoxWidth(model.visioWidth() / 2);
        model.setCameraBoxHeight(model.visioHeight() / 2);
        model.setCameraOffset({0, 0});
        preview.view().setSelect(false);
        QTest::qWait(50);
        std::vector<double> moves, resizes;
        QPointF at(box->width() / 2.0, box->height() / 2.0);
        timedMouse(box, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 60; ++i) {
            at += QPointF(i < 30 ? 2 : -2, i < 30 ? 1 : -1);
            moves.push_back(timedMouse(box, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton));
            QApplication::processEvents();
        }
        timedMouse(box, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        // Selected, the right handle takes the drag.
        preview.view().setSelect(true);
        QApplication::processEvents();
        QWidget* handle = box->handle(ui::BoxHandle::right);
        if (!handle) return state.SkipWithError("no handle while selected");
        QPointF h(handle->width() / 2.0, handle->height() / 2.0);
        timedMouse(handle, QEvent::MouseButtonPress, h, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 60; ++i) {
            h += QPointF(i < 30 ? -3 : 3, 0);
            resizes.push_back(timedMouse(handle, QEvent::MouseMove, h, Qt::NoButton, Qt::LeftButton));
            QApplication::processEvents();
        }
        timedMouse(handle, QEvent::MouseButtonRelease, h, Qt::LeftButton, Qt::NoButton);
        state.counters["move_median_ms"] = percentile(moves, 0.5);
        state.counters["move_max_ms"] = *std::max_element(moves.begin(), moves.end());
        state.counters["resize_median_ms"] = percentile(resizes, 0.5);
        state.counters["resize_max_ms"] = *std::max_element(resizes.begin(), resizes.end());
    }
}

BENCHMARK(BM_CameraBoxDrag)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_PhonePreview)
    ->ArgNames({"w", "h", "still_brand"})
    ->Args({1074, 602, cameraOnly})
    ->Args({1600, 1000, cameraOnly})
    ->Args({1074, 602, stillAndBrand})
    ->Args({1074, 602, withFloating})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace velorin::bench
