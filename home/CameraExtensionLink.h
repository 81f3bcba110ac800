// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's side of the camera extension: activation and
// deactivation of the extension program, finding its camera "Velorin IO" and
// the camera's device and streams, setting up the sink (the second of exactly
// two streams) and putting each composed frame into the sink's queue as a
// 1920x1080 BGRA sample stamped with the host clock.
//
// Threads: activation, deactivation and connectToCamera run on the main
// queue; a device that appears is handled there too. The sink is published
// to the frame threads (the composition clock, the leaving loop) as one
// immutable record behind a guarded pointer, and enqueues are serialised so
// that the queue keeps its single producer. A device that goes (the extension
// died or was stopped) clears the sink; the next appearance sets it up again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/CaptureDevice.h"
#include "platform/cmio/Hardware.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/FormatDescription.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/sysext/SystemExtensions.h"

namespace velorin {

class CameraExtensionLink : public sysext::RequestDelegate, public std::enable_shared_from_this<CameraExtensionLink> {
public:
    static constexpr int kSinkWidth = 1920;
    static constexpr int kSinkHeight = 1080;
    // The extension program's file name beside the application, also its identifier.
    static constexpr const char* kExtensionIdentifier = "VelorinXExtension";
    // Sink buffers out at once (in the queue, on the wire, in the extension);
    // above this a frame is dropped instead of growing the pool.
    static constexpr std::size_t kMaxSinkBuffers = 16;

    struct Options {
        sysext::Manager* manager = nullptr;    // default: sysext::Manager::shared()
        cmio::Hardware* hardware = nullptr;    // default: cmio::Hardware::shared()
        std::string extensionFolder;           // default: the manager's default folder
        std::string cameraExtensionName = avfoundation::kOwnVirtualCameraName;
        dispatch::QueueRef mainQueue{};        // default: dispatch::Queue::main()
    };

    // What connectToCamera found; never changed once published.
    struct Sink {
        cmio::ObjectID device = 0;
        std::optional<cmio::ObjectID> sourceStream;
        std::optional<cmio::ObjectID> sinkStream;
        media::FormatDescriptionRef videoDescription;
        cmio::SimpleQueueRef sinkQueue;
    };
    using SinkRef = std::shared_ptr<const Sink>;

    static std::shared_ptr<CameraExtensionLink> create(Options options);
    ~CameraExtensionLink() override;
    CameraExtensionLink(const CameraExtensionLink&) = delete;
    CameraExtensionLink& operator=(const CameraExtensionLink&) = delete;

    // The extension program (fixed path beside the application); nothing,
    // with a log line, when it is missing.
    std::optional<sysext::ExtensionProperties> extensionBundle() const;
    void activateCameraExtension();
    // Submits the deactivation; the output switch is the caller's.
    bool deactivateCameraExtension();
    // Whether the extension is activated (the stored state of earlier runs included).
    bool isActivated() const;

    // The first listed camera named `name`; every name seen is appended to
    // cameraExtensionTag().
    avfoundation::CaptureDeviceRef findCameraDevice(const std::string& name);
    std::optional<cmio::ObjectID> getDevice(const std::string& uniqueID);
    std::vector<cmio::ObjectID> getStreams(cmio::ObjectID device);
    // Main queue only (it asks the provider and waits for its answers).
    void connectToCamera();
    // Watches for the extension's camera: an appearance while no source stream
    // is known connects (on the main queue); the sink's device going clears it.
    void observeCameraConnected();

    // One composed frame to the sink: copied, or stretched, into a 1920x1080
    // BGRA buffer that can cross to the extension. Any thread. True when enqueued.
    bool pushToCameraExtension(const media::PixelBufferRef& frame);
    // One frame into `queue`; false (and "error enqueuing") when it is full.
    bool enqueueSinkFrame(const cmio::SimpleQueueRef& queue, const media::PixelBufferRef& buffer);

    SinkRef sink() const;
    std::string cameraExtensionTag() const;
    // Told after a look for the camera added names to cameraExtensionTag(),
    // on the looking thread (the main queue). Set before the first look.
    void setTagChanged(std::function<void()> changed) { tagChanged_ = std::move(changed); }
    const std::string& cameraExtensionName() const { return options_.cameraExtensionName; }
    media::PixelBufferPool& sinkPool() { return *pool_; }

    // sysext::RequestDelegate
    sysext::ReplacementAction actionForReplacingExtension(const sysext::Request&, const sysext::ExtensionProperties&,
                                                          const sysext::ExtensionProperties&) override;
    // The node "Velorin IO" that other programs read: an approval is logged,
    // the reasons a person can act on become a log line and a notice
    // (NotificationDefines::cameraOutputNotice). A refused prompt, and a
    // missing module the person is told of, switch the output off through
    // setSwitchedOff's handler: the notice asks to switch it on again.
    void requestNeedsUserApproval(const sysext::Request&) override;
    void didFinishWithResult(const sysext::Request&, sysext::RequestResult) override;
    void didFailWithError(const sysext::Request&, const std::string&) override;

    // Asks for the node when it is missing: at the controller's start for a
    // resumed output (`askedByUser` false: a refused prompt stands, and a
    // failure is logged without a notice) and when the output is switched on
    // while the extension runs.
    void setUpLoopbackNode(bool askedByUser);
    // Told on the main queue when the output is to be off until the person
    // switches it on again (see didFailWithError).
    void setSwitchedOff(std::function<void()> switchedOff) { switchedOff_ = std::move(switchedOff); }
    // What keeping an activation or a deactivation for the next launch came
    // to, told with its result on the main queue: none when kept, else why
    // not (it holds for this run only).
    using StateStored = std::function<void(const std::optional<std::string>& failure)>;
    void setStateStored(StateStored stored) { stateStored_ = std::move(stored); }
    // The notice texts, by the failure they tell of (empty: no notice).
    static std::string noticeText(sysext::Request::Failure failure);

private:
    explicit CameraExtensionLink(Options options);
    void initSink(Sink& sink, cmio::ObjectID device, cmio::ObjectID stream);
    void deviceChanged(cmio::DeviceEvent event, const cmio::DeviceInfo& info);
    void tellStateStored(const sysext::Request& request) const;

    Options options_;
    sysext::Manager& manager_;
    cmio::Hardware& hardware_;
    std::shared_ptr<media::PixelBufferPool> pool_;
    media::FormatDescriptionRef videoDescription_;
    mutable std::mutex sinkMutex_;  // guards the pointer only; the record is immutable
    SinkRef sink_;
    std::mutex enqueueMutex_;
    mutable std::mutex tagMutex_;
    std::string cameraExtensionTag_;
    std::function<void()> tagChanged_;
    std::function<void()> switchedOff_;
    StateStored stateStored_;
    // The node set-up nobody asked for (the launch's); its failure is not told.
    std::weak_ptr<const sysext::Request> unaskedNodeRequest_;
    uint64_t listener_ = 0;
};

}  // namespace velorin
