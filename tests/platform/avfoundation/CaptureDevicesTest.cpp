// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <chrono>
#include <filesystem>

#include "platform/avfoundation/CaptureDevice.h"
#include "platform/avfoundation/CaptureDeviceMonitor.h"
#include "platform/avfoundation/V4L2DeviceScan.h"
#include "platform/cmio/Hardware.h"
#include "platform/cmio/TestProvider.h"

namespace velorin::avfoundation {
namespace {

// Checks how V4L2 nodes become cameras, how published virtual cameras join the device list, and
// that the monitor stays quiet about nodes that are no cameras. The classification tests feed
// made-up nodes to classifyV4L2Node and need no hardware. The list tests go through
// CaptureDevices, whose virtual camera lister is static state, so each of them installs its own
// before listing. They also expect exact counts, which hold only on a machine without V4L2
// cameras.
constexpr uint32_t kCamera = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;

// Fills in every identity field, so a test can clear them one by one and see which the unique id
// falls back to.
V4L2NodeInfo node(std::string card, uint32_t deviceCaps, std::string driver = "uvcvideo") {
    V4L2NodeInfo n;
    n.path = "/dev/video0";
    n.driver = std::move(driver);
    n.card = std::move(card);
    n.busInfo = "usb-0000:00:14.0-1";
    // In V4L2 this flag says that the per-node capabilities field is valid.
    n.capabilities = deviceCaps | V4L2_CAP_DEVICE_CAPS;
    n.deviceCaps = deviceCaps;
    n.idPath = "pci-0000:00:14.0-usb-0:1:1.0";
    n.idSerial = "Acme_Cam_1234";
    n.idSerialShort = "1234";
    return n;
}

TEST(V4L2DeviceScan, ClassifiesNodes) {
    struct Case {
        const char* name;
        V4L2NodeInfo node;
        bool camera;
    } cases[] = {
        {"camera", node("Acme Cam", kCamera), true},
        {"metadata node", node("Acme Cam", V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING), false},
        {"output only", node("Encoder", V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING), false},
        {"no streaming", node("Old Cam", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_READWRITE), false},
        {"our loopback", node(kOwnVirtualCameraName, kCamera | V4L2_CAP_VIDEO_OUTPUT, "v4l2 loopback"), false},
        {"other loopback", node("Other Virtual", kCamera | V4L2_CAP_VIDEO_OUTPUT, "v4l2 loopback"), true},
    };
    // The two loopback cases differ only in the card name, so it is the name that rules ours out.
    // Being able to output as well does not disqualify a node that captures.
    for (const auto& c : cases) EXPECT_EQ(classifyV4L2Node(c.node).has_value(), c.camera) << c.name;

    auto camera = classifyV4L2Node(node("Acme Cam", kCamera));
    EXPECT_EQ(camera->uniqueID, "Acme_Cam_1234");
    EXPECT_EQ(camera->localizedName, "Acme Cam");
    EXPECT_EQ(camera->location, "/dev/video0");
}

TEST(V4L2DeviceScan, UniqueIdsAreStableAndNeverTheNodePath) {
    // The clearing order walks the fallbacks: without a short serial the id is the idPath, without
    // that the full idSerial, and with all three gone an id that contains the bus info.
    auto noSerial = node("Cheap Cam", kCamera);
    noSerial.idSerialShort.clear();
    EXPECT_EQ(classifyV4L2Node(noSerial)->uniqueID, "pci-0000:00:14.0-usb-0:1:1.0");
    noSerial.idPath.clear();
    EXPECT_EQ(classifyV4L2Node(noSerial)->uniqueID, "Acme_Cam_1234");
    noSerial.idSerial.clear();
    auto bare = classifyV4L2Node(noSerial);
    EXPECT_EQ(bare->uniqueID.find("/dev/"), std::string::npos);
    EXPECT_NE(bare->uniqueID.find("usb-0000:00:14.0-1"), std::string::npos);

    // Three identical devices share one id. The first keeps it and the later ones get #2 and #3,
    // so the suffix depends on the order in the list.
    std::vector<CaptureDevice> twins(3, *classifyV4L2Node(node("Acme Cam", kCamera)));
    disambiguateIds(twins);
    EXPECT_EQ(twins[0].uniqueID, "Acme_Cam_1234");
    EXPECT_EQ(twins[1].uniqueID, "Acme_Cam_1234#2");
    EXPECT_EQ(twins[2].uniqueID, "Acme_Cam_1234#3");
}

TEST(CaptureDevices, ThisMachineHasNoCamerasButListsPublishedVirtualCameras) {
    CaptureDevices::setVirtualCameraLister(nullptr);
    EXPECT_TRUE(scanV4L2Cameras().empty());
    EXPECT_TRUE(CaptureDevices::videoDevices().empty());
    EXPECT_FALSE(CaptureDevices::defaultDevice(media::MediaType::video));

    CaptureDevices::setVirtualCameraLister([] {
        // Two entries go in and one comes out: a virtual camera with an empty uid is dropped, as
        // nothing could identify it.
        return std::vector<VirtualCamera>{{"uid-velorin-io", kOwnVirtualCameraName}, {"", "no uid"}};
    });
    auto cameras = CaptureDevices::videoDevices();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0]->uniqueID, "uid-velorin-io");
    EXPECT_EQ(cameras[0]->localizedName, kOwnVirtualCameraName);
    EXPECT_EQ(cameras[0]->backend, DeviceBackend::virtualCamera);
    // The lister outlives this test, so it is cleared for the next one.
    CaptureDevices::setVirtualCameraLister(nullptr);
}

TEST(CaptureDevices, ACameraPublishedByAProviderIsListedWithItsUid) {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char folder[] = "/tmp/velorin-capture-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    setenv("XDG_RUNTIME_DIR", folder, 1);
    auto provider = cmio::test::TestProvider::make("capture-test");
    ASSERT_TRUE(cmio::Provider::startService(provider->provider));
    CaptureDevices::setVirtualCameraLister(CaptureDevices::publishedVirtualCameras);
    // The camera is awaited before listing, since it may not be visible yet when startService
    // returns.
    ASSERT_TRUE(cmio::Hardware::shared().waitForDevice(kOwnVirtualCameraName, std::chrono::seconds(3)));
    auto cameras = CaptureDevices::videoDevices();
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(cameras[0]->uniqueID, "legacy-uuid");
    EXPECT_EQ(cameras[0]->localizedName, kOwnVirtualCameraName);
    EXPECT_EQ(cameras[0]->backend, DeviceBackend::virtualCamera);
    provider->provider->stopService();
    // With an error code remove_all reports failure through it instead of throwing, so a failed
    // cleanup does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(CaptureDeviceMonitor, StartsAndStopsAndIgnoresNodesThatAreNoCameras) {
    int notices = 0;
    // The callback refers to the counter, which is declared first and so outlives the monitor.
    CaptureDeviceMonitor monitor([&](CaptureDeviceMonitor::Change, const CaptureDeviceRef&) { ++notices; });
    ASSERT_TRUE(monitor.start());
    monitor.handleEvent("add", "/dev/video7");     // not present: no camera
    monitor.handleEvent("remove", "/dev/video7");  // never known
    monitor.handleEvent("change", "/dev/video7");
    monitor.stop();
    EXPECT_EQ(notices, 0);
}

}  // namespace
}  // namespace velorin::avfoundation
