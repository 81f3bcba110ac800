// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <thread>

#include "core/AudioDataExchangeCenter.h"
#include "core/NotificationDefines.h"
#include "core/VideoDataExchangeCenter.h"
#include "engine/adjust/AdjustMetadataWithDevice.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/avfoundation/V4L2Reader.h"
#include "sources/capture/MicrophoneCapture.h"
#include "sources/capture/WebcamService.h"
#include "support/CameraFrames.h"
#include "support/FakeV4L2Device.h"
#include "support/PulseServer.h"

namespace velorin {
namespace {

using avfoundation::CaptureDevice;
using avfoundation::CaptureDeviceRef;

// Plays the controller: an observer per connected channel, removed on event 5;
// counts the frames each observer relays.
struct Controller : RaiseEventFromRemoteEndpointDelegate, OutputSampleBufferDelegate {
    // `video` picks which of the two exchange centers the observers are created in and removed
    // from. A controller follows one center only, so a test of cameras and one of microphones each
    // install their own.
    explicit Controller(bool video) : video(video) {}
    bool video;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<uint64_t, std::string>> events;
    std::vector<std::string> observers;
    std::vector<media::SampleBufferRef> frames;

    // Records the event under the lock, then calls the exchange center with the lock released.
    // outputSampleBuffer takes the same mutex, which is not recursive, so a center that relayed a
    // frame from inside these calls would block if the lock were still held.
    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any&) override {
        const std::string key = channel->channelIdentifer;
        {
            std::lock_guard lock(mutex);
            events.emplace_back(action, key);
        }
        // Both branches are converted to the base observer pointer because the conditional
        // operator needs one common type for the video and the audio observer.
        if (action == 2) {
            auto observer = video ? std::shared_ptr<SampleBufferObserver>(
                                        VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(key))
                                  : std::shared_ptr<SampleBufferObserver>(
                                        AudioDataExchangeCenter::shareAudioDataExchangeCenter().createAudioDataObserver(key));
            // `self` must be filled before any event arrives, which installController sees to.
            // With an empty `self` the observer would have no controller to relay to.
            observer->setDelegate(self);
        } else if (action == 5) {
            if (video) VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(key);
            else AudioDataExchangeCenter::shareAudioDataExchangeCenter().remvoeAudioDataObserver(key);
        }
        // Wakes waitForFrames as well, but its predicate looks at the frame count alone, so an
        // event without a frame just sends it back to waiting.
        changed.notify_all();
    }
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef& sample) override {
        std::lock_guard lock(mutex);
        frames.push_back(sample);
        changed.notify_all();
    }
    // Waits until `n` frames have arrived in total since the controller was made, not `n` more.
    // The list is never cleared, so a test that wants further frames adds them to the count it
    // already has. Returns false if three seconds pass first.
    bool waitForFrames(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(3), [&] { return frames.size() >= n; });
    }
    // Weak, since a controller that owned itself would never be destroyed.
    std::weak_ptr<Controller> self;
};

// Makes a controller and sets it as delegate of the matching center. `self` is set before the
// center learns of the controller, so that the first event 2 can already pass it on. The caller
// keeps the returned pointer for as long as it wants to read events and frames.
std::shared_ptr<Controller> installController(bool video) {
    auto controller = std::make_shared<Controller>(video);
    controller->self = controller;
    if (video) VideoDataExchangeCenter::shareVideoDataExchangeCenter().setDelegate(controller);
    else AudioDataExchangeCenter::shareAudioDataExchangeCenter().setDelegate(controller);
    return controller;
}

// Builds a device by hand, with no hardware behind it. The location is taken from the stored
// uniqueID because `id` has been moved from by then: "cam-1" gives "/dev/fake-cam-1".
CaptureDeviceRef camera(std::string id, std::string name) {
    auto device = std::make_shared<CaptureDevice>();
    device->uniqueID = std::move(id);
    device->localizedName = std::move(name);
    device->location = "/dev/fake-" + device->uniqueID;
    return device;
}

// Runs the real WebcamService and V4L2Reader over a fake device. Every reader the service asks for
// shares one state, so frames fed after a restart reach the new session too. Each test gets a
// fresh state and a fresh controller, so its events and frames count from zero.
class LocalCamera : public ::testing::Test {
protected:
    void SetUp() override {
        state = std::make_shared<test::FakeV4L2State>();
        state->sizes = {{640, 480}};
        // The factory holds its own reference to the state, by value, because it stays installed
        // in the shared service after this fixture object is gone.
        WebcamService::shared().setSourceFactory([s = state](const CaptureDevice&) {
            return std::make_unique<avfoundation::V4L2Reader>(std::make_unique<test::FakeV4L2Io>(s));
        });
        controller = installController(true);
    }
    // The listers set by the tests refer to their local variables, so none may stay installed once
    // the test body has returned.
    void TearDown() override { CaptureDevices::setVideoLister(nullptr); }
    // Queues identical 640x480 frames for the fake camera to deliver, whatever sizes the state
    // offers.
    void feed(int frames, const test::YuvColour& colour) {
        for (int i = 0; i < frames; ++i) state->recording.push_back({test::yuyvFrame(640, 480, colour)});
    }
    std::shared_ptr<test::FakeV4L2State> state;
    std::shared_ptr<Controller> controller;
};

// The default is the first listed device that is not one of our own, wherever ours stand in the
// list. With "Velorin IO", "Velorin" and "USB Cam" listed in that order, "c" starts; with only
// "Velorin" listed, nothing does.
TEST_F(LocalCamera, StartDefaultNeverPicksOurOwnCamera) {
    struct Case {
        std::vector<CaptureDeviceRef> devices;
        std::string started;  // empty: nothing starts
    } cases[] = {
        {{camera("a", "Webcam"), camera("b", "Other")}, "a"},
        {{camera("v", "Velorin"), camera("b", "Other")}, "b"},
        {{camera("v", "Velorin")}, ""},
        {{camera("io", "Velorin IO"), camera("v", "Velorin"), camera("c", "USB Cam")}, "c"},
        {{}, ""},
    };
    for (auto& c : cases) {
        CaptureDevices::setVideoLister([&] { return c.devices; });
        // Events pile up over the cases, so a case that starts nothing is checked against the
        // count just before it, not against zero.
        const std::size_t before = controller->events.size();
        WebcamService::shared().startDefault();
        if (c.started.empty()) {
            EXPECT_EQ(controller->events.size(), before);
            continue;
        }
        auto capture = WebcamService::shared().avCapture();
        ASSERT_TRUE(capture);
        ASSERT_TRUE(capture->channel());
        EXPECT_EQ(capture->channel()->deviceIdentifer, c.started);
        // Removed here so that the next case begins without a running capture.
        WebcamService::shared().removeCapture(c.started);
    }
}

TEST_F(LocalCamera, ChannelEventsAndNoStaleObserverAfterRestart) {
    auto cam = camera("cam-1", "Webcam");
    CaptureDevices::setVideoLister([&] { return std::vector<CaptureDeviceRef>{cam}; });
    WebcamService::shared().start(std::string("cam-1"));
    auto capture = WebcamService::shared().avCapture();
    ASSERT_TRUE(capture && capture->channel());
    // A copy, since the capture gets another channel at the restart and the old identifier is
    // still needed for comparison.
    const auto first = *capture->channel();
    EXPECT_EQ(first.sourceType, 9u);
    EXPECT_EQ(first.deviceIdentifer, "cam-1");
    EXPECT_EQ(first.deviceName, "Webcam");
    EXPECT_EQ(first.channelIdentifer.size(), 36u);

    WebcamService::shared().start(std::string("cam-1"));  // restart: same object, new channel
    EXPECT_EQ(WebcamService::shared().avCapture(), capture);
    const auto second = *capture->channel();
    EXPECT_NE(second.channelIdentifer, first.channelIdentifer);
    {
        std::lock_guard lock(controller->mutex);
        // Nothing waits before this check, so all three events must have been raised by the time
        // start returns. The old channel's 5 has to come before the new channel's 2.
        ASSERT_EQ(controller->events.size(), 3u);
        EXPECT_EQ(controller->events[0], std::make_pair(uint64_t(2), first.channelIdentifer));
        EXPECT_EQ(controller->events[1], std::make_pair(uint64_t(5), first.channelIdentifer));
        EXPECT_EQ(controller->events[2], std::make_pair(uint64_t(2), second.channelIdentifer));
    }
    feed(3, test::bt601Colours()[3]);
    ASSERT_TRUE(controller->waitForFrames(3));
    // waitForFrames returns as soon as three frames are there. The pause gives a second relay of
    // the same frames time to show, which a leftover observer would cause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(controller->frames.size(), 3u);  // each frame once: one observer
    WebcamService::shared().start(std::string("unknown"));
    WebcamService::shared().start(std::nullopt);
    WebcamService::shared().removeCapture("cam-1");
    EXPECT_EQ(controller->events.back().first, 5u);
}

// The rows run in order on one capture, so each expected triple is the state left by all rows up
// to it. Action 20 takes 50 to 0, 75 to 0.5 and 100 to 1; action 21 takes -50 to 0, -25 to 0.5, 0
// to 1 and 100 to 2. Actions 10 and 17 and a label that is no number leave the values alone, and
// action 25 sets all three to zero.
TEST_F(LocalCamera, CameraSettingsTableAndTheUntouchedPath) {
    auto cam = camera("cam-2", "Webcam");
    CaptureDevices::setVideoLister([&] { return std::vector<CaptureDeviceRef>{cam}; });
    WebcamService::shared().start(std::string("cam-2"));
    auto capture = WebcamService::shared().avCapture();
    ASSERT_TRUE(capture);
    const std::optional<std::string> id("cam-2");
    struct Case {
        int64_t action;
        std::any label;
        ColorValues expected;
    } cases[] = {
        {20, 50, {0, 0, 0}},    {21, 0, {0, 1, 0}},     {22, 50, {0, 1, 0}},        {21, -50, {0, 0, 0}},
        {21, 100, {0, 2, 0}},   {20, 100, {1, 2, 0}},   {22, 0, {1, 2, -1}},        {10, 80, {1, 2, -1}},
        {17, 80, {1, 2, -1}},   {20, std::string("x"), {1, 2, -1}}, {25, 0, {0, 0, 0}},
        {20, int64_t(75), {0.5f, 0, 0}}, {21, -25, {0.5f, 0.5f, 0}},
    };
    for (const auto& c : cases) {
        capture->applyCameraSetting(id, c.action, c.label);
        const auto v = capture->colorValues();
        EXPECT_FLOAT_EQ(v.brightness, c.expected.brightness) << c.action;
        EXPECT_FLOAT_EQ(v.contrast, c.expected.contrast) << c.action;
        EXPECT_FLOAT_EQ(v.saturation, c.expected.saturation) << c.action;
    }
    // Another device's setting, or none, changes nothing.
    capture->applyCameraSetting(std::string("other"), 25, 0);
    capture->applyCameraSetting(std::nullopt, 25, 0);
    EXPECT_FLOAT_EQ(capture->colorValues().brightness, 0.5f);

    // Colour set: frames are recoloured into new buffers; all zero: the frame as captured.
    const auto& white = test::bt601Colours()[0];
    // The values still stand at 0.5, 0.5 and 0 from the last row. The wait that follows makes sure
    // the white frame is through before the reset, or it might be handled with zero values.
    feed(1, white);
    ASSERT_TRUE(controller->waitForFrames(1));
    capture->applyCameraSetting(id, 25, 0);
    const auto& grey = test::bt601Colours()[2];
    feed(1, grey);
    ASSERT_TRUE(controller->waitForFrames(2));
    WebcamService::shared().removeCapture("cam-2");
    // Taken only after the removal, because the removal raises event 5 and the controller needs
    // this mutex to record it.
    std::lock_guard lock(controller->mutex);
    EXPECT_EQ(controller->frames[0]->imageBuffer()->baseAddress()[0], 255);
    EXPECT_NEAR(controller->frames[1]->imageBuffer()->baseAddress()[0], 128, 4);  // no exposure: untouched
}

TEST_F(LocalCamera, OutputSizeFollowsWhatTheCameraCanDo) {
    // Neither size is 1280x720, so the second frame shows that the output can have a size the
    // camera does not list, as long as a listed one is large enough.
    state->sizes = {{640, 480}, {1920, 1080}};
    auto cam = camera("cam-3", "Webcam");
    CaptureDevices::setVideoLister([&] { return std::vector<CaptureDeviceRef>{cam}; });
    WebcamService::shared().start(std::string("cam-3"));
    auto capture = WebcamService::shared().avCapture();
    const std::optional<std::string> id("cam-3");
    capture->applyCameraSetting(id, 12, 4);  // 3840x2160 not offered: the camera's own size
    feed(1, test::bt601Colours()[1]);
    // The first frame must be through before the size changes again, or both could come out at the
    // second size.
    ASSERT_TRUE(controller->waitForFrames(1));
    capture->applyCameraSetting(id, 12, 720);
    feed(1, test::bt601Colours()[1]);
    ASSERT_TRUE(controller->waitForFrames(2));
    WebcamService::shared().removeCapture("cam-3");
    std::lock_guard lock(controller->mutex);
    EXPECT_EQ(controller->frames[0]->imageBuffer()->width(), int(state->width));
    EXPECT_EQ(controller->frames[1]->imageBuffer()->width(), 1280);
    EXPECT_EQ(controller->frames[1]->imageBuffer()->height(), 720);
}

// A camera setting as the registry posts it: for the device `deviceId`.
void postSetting(std::optional<std::string> deviceId, AdjustAction action, AdjustLabel label) {
    // Wraps the setting together with its device, as one shared object, which is what the running
    // capture receives with the notification. The label may hold an integer, a float, text or
    // nothing.
    auto meta = std::make_shared<AdjustMetadata>();
    meta->setAdjustCategory(AdjustCategory::camera);
    meta->setAdjustAction(action);
    meta->setAdjustLabel(std::move(label));
    auto device = std::make_shared<Device>("Camera", "", std::move(deviceId), 0.0, ConnectWay::none, true);
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::commonAdjust,
                                                     std::make_shared<AdjustMetadataWithDevice>(device, meta));
}

// Runs the main queue until the posts made so far have been handled.
void drainMainQueue() {
    // The main queue runs its blocks in order, so once this last one has set the flag, those
    // queued earlier have run. Gives up after two seconds; a failed assertion here leaves only
    // this helper, and the calling test goes on.
    bool done = false;
    dispatch::Queue::main()->async([&] { done = true; });
    ASSERT_TRUE(dispatch::RunLoop::runUntil([&] { return done; }, std::chrono::seconds(2)));
}

TEST_F(LocalCamera, SettingsNotificationsReachTheRunningCameraTheyName) {
    // drainMainQueue runs the main queue on this thread, so the thread is declared the main one
    // first.
    dispatch::setMainThread();
    auto cam = camera("cam-4", "Webcam");
    CaptureDevices::setVideoLister([&] { return std::vector<CaptureDeviceRef>{cam}; });
    WebcamService::shared().start(std::string("cam-4"));
    auto capture = WebcamService::shared().avCapture();
    ASSERT_TRUE(capture && capture->isRunning());

    // The three labels carry their number as integer, text and float, and each must be understood:
    // 100 gives brightness 1, "-50" gives contrast 0 and 75 gives saturation 0.5.
    postSetting(std::string("cam-4"), AdjustAction::brightness, int64_t{100});
    postSetting(std::string("cam-4"), AdjustAction::contrast, std::string("-50"));
    postSetting(std::string("cam-4"), AdjustAction::saturation, 75.0f);
    postSetting(std::string("other"), AdjustAction::resetCamera, int64_t{0});  // another camera's
    postSetting(std::nullopt, AdjustAction::resetCamera, int64_t{0});          // a phone with no id
    postSetting(std::string("cam-4"), AdjustAction::brightness, std::monostate{});  // no number
    // The payload is of another type altogether and must be passed over without touching the
    // values.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::commonAdjust, std::string("not a setting"));
    drainMainQueue();
    auto v = capture->colorValues();
    EXPECT_FLOAT_EQ(v.brightness, 1.0f);
    EXPECT_FLOAT_EQ(v.contrast, 0.0f);
    EXPECT_FLOAT_EQ(v.saturation, 0.5f);

    // A restart keeps one observer; a stopped camera hears nothing.
    WebcamService::shared().start(std::string("cam-4"));
    postSetting(std::string("cam-4"), AdjustAction::resetCamera, int64_t{0});
    drainMainQueue();
    EXPECT_TRUE(capture->colorValues().allZero());
    capture->stop();
    // Brightness would become 1 if the stopped capture still listened, so values that stay zero
    // show that it does not.
    postSetting(std::string("cam-4"), AdjustAction::brightness, int64_t{100});
    drainMainQueue();
    EXPECT_TRUE(capture->colorValues().allZero());
    WebcamService::shared().removeCapture("cam-4");
}

TEST(Microphone, EventsTwoFiveTwoAndBuffersIntoTheAudioCenter) {
    test::PulseServer server;
    ASSERT_TRUE(server.ready());
    auto controller = installController(false);
    // Looked up only once the server is ready, since the default microphone comes from it.
    auto microphone = avfoundation::CaptureDevices::defaultDevice(media::MediaType::audio);
    ASSERT_TRUE(microphone);
    auto capture = MicrophoneCapture::create();
    capture->stop();  // before any start: nothing
    capture->start(microphone);
    ASSERT_TRUE(controller->waitForFrames(5));
    capture->stop();
    capture->stop();
    capture->start(microphone);
    capture->start(microphone);  // on a running microphone: the first session stops (5) first
    capture->stop();
    std::lock_guard lock(controller->mutex);
    // The first start and stop give 2, 5. The repeated stop adds nothing. The next start gives 2,
    // the start on top of it 5 and 2, and the last stop 5, six in all.
    ASSERT_EQ(controller->events.size(), 6u);
    const uint64_t expected[] = {2, 5, 2, 5, 2, 5};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(controller->events[i].first, expected[i]) << i;
    // Each start connects a channel of its own, and the 5 that ends a session names the same
    // channel as its 2.
    EXPECT_NE(controller->events[0].second, controller->events[2].second);
    EXPECT_EQ(controller->events[0].second, controller->events[1].second);
    EXPECT_EQ(controller->frames.front()->formatDescription()->audioDescription().sampleRate, 44100);
}

// The microphone in use unloaded twice while a tone plays on the output: it
// gives way to the next listed microphone, then to silence, never to the
// output's monitor; the channel goes on all through and each switch is told.
TEST(Microphone, OneThatGoesGivesWayToTheListedDefaultThenToSilenceNeverToTheMonitor) {
    test::PulseServer server;
    ASSERT_TRUE(server.ready());
    const auto pactl = [](const std::string& args) { return std::system(("pactl " + args + " >/dev/null").c_str()) == 0; };
    // Unloads the module of the source of that name.
    const auto unload = [&](const std::string& name) {
        // Finds the index of the module, the first field of its line, by its source_name argument.
        // The space after the name keeps a longer name with the same beginning from matching.
        FILE* list = popen(("pactl list short modules | grep 'source_name=" + name + " ' | cut -f1").c_str(), "r");
        char module[32] = {};
        // Without a matching line there is nothing to read, so `found` is false and no unload is
        // tried.
        const bool found = list && std::fgets(module, sizeof module, list);
        if (list) pclose(list);
        return found && pactl("unload-module " + std::string(module, std::strcspn(module, "\n")));
    };
    // Takes away the source the server came with, so that Low and High are the microphones to
    // choose from.
    ASSERT_TRUE(pactl("unload-module module-sine-source"));
    for (const auto& [name, pitch] : {std::pair{"Low", 330}, {"High", 1500}})
        ASSERT_TRUE(pactl(std::string("load-module module-sine-source rate=44100 source_name=") + name +
                          " frequency=" + std::to_string(pitch) + " source_properties=device.description=" + name));
    // Keeps a tone sounding on the output, so that its monitor is never silent. A capture that
    // fell back to the monitor would then show up as non-zero bytes at the end.
    ASSERT_TRUE(pactl("load-module module-sine sink=testsink frequency=880"));
    ASSERT_TRUE(pactl("set-default-source Low"));
    auto controller = installController(false);
    auto capture = MicrophoneCapture::create();
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<MicrophoneSwitch> switches;
    capture->setSwitchHandler([&](const MicrophoneSwitch& change) {
        std::lock_guard lock(mutex);
        switches.push_back(change);
        changed.notify_all();
    });
    // Counts all switches since the start, as waitForFrames does with frames, so the second wait
    // asks for 2 and not for 1 more.
    const auto waitForSwitches = [&](std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return switches.size() >= n; });
    };
    const auto framesNow = [&] {
        std::lock_guard lock(controller->mutex);
        return controller->frames.size();
    };
    capture->start(avfoundation::CaptureDevices::defaultDevice(media::MediaType::audio));
    // Low must really be delivering before it is unloaded, so that the switch happens in a running
    // stream.
    ASSERT_TRUE(controller->waitForFrames(50));
    ASSERT_TRUE(unload("Low"));
    ASSERT_TRUE(waitForSwitches(1));
    ASSERT_TRUE(capture->microphone());
    EXPECT_EQ(capture->microphone()->uniqueID, "High");
    // The count at the switch is the base for the next wait: 150 further buffers have to arrive
    // with High in use.
    const std::size_t onHigh = framesNow();
    ASSERT_TRUE(controller->waitForFrames(onHigh + 150));
    ASSERT_TRUE(unload("High"));
    ASSERT_TRUE(waitForSwitches(2));
    // No microphone is left, yet the capture keeps running and goes on delivering buffers, which
    // the next wait and isRunning confirm.
    EXPECT_FALSE(capture->microphone());
    const std::size_t silent = framesNow();
    ASSERT_TRUE(controller->waitForFrames(silent + 50));
    EXPECT_TRUE(capture->isRunning());
    capture->stop();

    // Both locks are taken after the stop, since the stop raises the channel's event 5, which the
    // controller records under its own mutex.
    std::lock_guard lock(mutex);
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].went, "Low");
    EXPECT_EQ(switches[0].now, std::optional<std::string>("High"));
    EXPECT_EQ(switches[1].went, "High");
    EXPECT_EQ(switches[1].now, std::nullopt);
    std::lock_guard frames(controller->mutex);
    // One channel all through: connected once, gone once at the stop.
    ASSERT_EQ(controller->events.size(), 2u);
    EXPECT_EQ(controller->events[0].first, 2u);
    EXPECT_EQ(controller->events[1].first, 5u);
    // After the second switch (but for a part block of High's), nothing:
    // neither the tone on the output nor anything else.
    for (std::size_t i = silent + 1; i < controller->frames.size(); ++i) {
        // Index `silent` is skipped because that buffer may still hold the end of High's sound.
        // With `silent` at 400 the check begins at 401, and as at least 450 buffers were waited
        // for, 49 or more are checked.
        const auto& data = *controller->frames[i]->dataBuffer();
        EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0; })) << "buffer " << i;
    }
}

}  // namespace
}  // namespace velorin
