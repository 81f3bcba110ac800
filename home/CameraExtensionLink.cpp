// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/CameraExtensionLink.h"

#include <unistd.h>

#include "core/NotificationDefines.h"
#include "platform/bundle/Bundle.h"
#include "platform/imaging/Buffer.h"
#include "platform/imaging/Copy.h"
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/Time.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

namespace {

// Asks the extension manager to activate or deactivate the camera extension, finds its camera, and
// feeds composed frames into that camera's sink queue. A connection is resolved from camera name
// to unique ID, hardware device, streams and queue; connectToCamera fills the whole record and
// only then publishes it under sinkMutex_. The push path works on its own copy of that pointer, so
// a device that goes away in mid-frame does not pull the record from under it. Outcomes of the
// manager's requests come back through the delegate methods, which log, post notices and call the
// handlers.
void showMessage(const std::string& message) { log::console("showMessage " + message); }

}  // namespace

// The constructor is private, so make_shared cannot reach it. The object has to live in a
// shared_ptr because requests, the hardware listener and the queued set-up all refer to it through
// weak_from_this().
std::shared_ptr<CameraExtensionLink> CameraExtensionLink::create(Options options) {
    return std::shared_ptr<CameraExtensionLink>(new CameraExtensionLink(std::move(options)));
}

// options_ is declared before the two references, so it is filled when they are bound from it. A
// manager or hardware passed in is referenced, not owned, and must outlive this object.
CameraExtensionLink::CameraExtensionLink(Options options)
    : options_(std::move(options)),
      manager_(options_.manager ? *options_.manager : sysext::Manager::shared()),
      hardware_(options_.hardware ? *options_.hardware : cmio::Hardware::shared()) {
    if (options_.extensionFolder.empty()) options_.extensionFolder = sysext::Manager::defaultOptions().extensionFolder;
    if (!options_.mainQueue) options_.mainQueue = dispatch::Queue::main();
    pool_ = media::PixelBufferPool::create({kSinkWidth, kSinkHeight, media::PixelFormat::BGRA, 0, true});
    videoDescription_ = media::FormatDescription::video(media::fourCC("BGRA"), kSinkWidth, kSinkHeight);
}

CameraExtensionLink::~CameraExtensionLink() {
    if (listener_) hardware_.removeListener(listener_);
}

std::optional<sysext::ExtensionProperties> CameraExtensionLink::extensionBundle() const {
    const std::string path = options_.extensionFolder + "/" + kExtensionIdentifier;
    // X_OK asks whether this process may execute the file, so one that is present without execute
    // permission counts as missing too.
    if (options_.extensionFolder.empty() || access(path.c_str(), X_OK) != 0) {
        log::error("Failed to find any system extensions");
        return std::nullopt;
    }
    return sysext::ExtensionProperties{kExtensionIdentifier, path};
}

void CameraExtensionLink::activateCameraExtension() {
    const auto extension = extensionBundle();
    if (!extension) return;
    auto request = sysext::Request::activationRequest(extension->bundleIdentifier, options_.mainQueue);
    // Set before the submission, so that no result can come in while the request has no receiver.
    request->delegate = weak_from_this();
    manager_.submitRequest(request);
}

bool CameraExtensionLink::deactivateCameraExtension() {
    const auto extension = extensionBundle();
    // False means that nothing was submitted. True says only that the request went in; its outcome
    // arrives through the delegate methods.
    if (!extension) return false;
    auto request = sysext::Request::deactivationRequest(extension->bundleIdentifier, options_.mainQueue);
    request->delegate = weak_from_this();
    manager_.submitRequest(request);
    return true;
}

bool CameraExtensionLink::isActivated() const { return manager_.isActivated(kExtensionIdentifier); }

sysext::ReplacementAction CameraExtensionLink::actionForReplacingExtension(const sysext::Request&,
                                                                           const sysext::ExtensionProperties&,
                                                                           const sysext::ExtensionProperties&) {
    return sysext::ReplacementAction::replace;
}

void CameraExtensionLink::setUpLoopbackNode(bool askedByUser) {
    const auto extension = extensionBundle();
    if (!extension || !manager_.isActivated(extension->bundleIdentifier)) return;
    auto request = sysext::Request::activationRequest(extension->bundleIdentifier, options_.mainQueue);
    request->delegate = weak_from_this();
    // Remembered before the request is handed over, so that didFailWithError can already recognise
    // it if the failure comes at once.
    if (!askedByUser) unaskedNodeRequest_ = request;
    manager_.setUpLoopbackNode(request, askedByUser);
}

void CameraExtensionLink::requestNeedsUserApproval(const sysext::Request&) {
    log::info("waiting for the administrator to set up the camera \"" + options_.cameraExtensionName +
              "\" for other programs");
}

void CameraExtensionLink::tellStateStored(const sysext::Request& request) const {
    const auto& write = request.stateWrite();
    // Without a finished write there is nothing to tell; the handler is optional.
    if (write.done && stateStored_) stateStored_(write.failure);
}

void CameraExtensionLink::didFinishWithResult(const sysext::Request& request, sysext::RequestResult) {
    tellStateStored(request);
    if (request.kind() == sysext::Request::Kind::activation)
        log::info("the camera extension " + request.identifier() + " is activated");
    else
        log::info("the camera extension " + request.identifier() + " is deactivated");
}

std::string CameraExtensionLink::noticeText(sysext::Request::Failure failure) {
    using Failure = sysext::Request::Failure;
    switch (failure) {
        case Failure::moduleMissing: return bundle::localizedString("camera_node_module_missing");
        case Failure::loadedUnderAnotherName: return bundle::localizedString("camera_node_loaded_elsewhere");
        case Failure::approvalRefused: return bundle::localizedString("camera_node_refused");
        default: return {};
    }
}

void CameraExtensionLink::didFailWithError(const sysext::Request& request, const std::string& error) {
    // A request that fails may still have written its state, so this is told on both outcomes.
    tellStateStored(request);
    log::error("the camera \"" + options_.cameraExtensionName + "\" is not available to other programs: " + error);
    const std::string notice = noticeText(request.failure());
    // Compared by address: only the remembered launch request counts as unasked. If that one is
    // gone, lock() gives null, which differs from this request, and the failure counts as asked.
    const bool asked = unaskedNodeRequest_.lock().get() != &request;
    // What the person must answer by switching the output on again turns it
    // off before the notice says so: a refused prompt, and a missing module
    // the person is told of.
    const auto failure = request.failure();
    // A refused prompt switches the output off whoever asked; a missing module does so only when
    // asked. After an unasked set-up with the module missing, the output therefore stays on and no
    // notice is posted.
    const bool off = failure == sysext::Request::Failure::approvalRefused ||
                     (asked && failure == sysext::Request::Failure::moduleMissing);
    if (off && switchedOff_) switchedOff_();
    if (asked && !notice.empty())
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::cameraOutputNotice, notice);
}

avfoundation::CaptureDeviceRef CameraExtensionLink::findCameraDevice(const std::string& name) {
    avfoundation::CaptureDeviceRef found;
    const auto devices = avfoundation::CaptureDevices::videoDevices();
    for (const auto& device : devices) {
        {
            std::lock_guard lock(tagMutex_);
            cameraExtensionTag_ += "\r\n" + device->localizedName;
        }
        log::console(device->localizedName);
        // The first match wins, but the loop runs on so that the names after it are recorded as
        // well. The tag is never cleared here, so each look appends the whole list again.
        if (!found && device->localizedName == name) found = device;
    }
    // Called with tagMutex_ released, so the handler can read cameraExtensionTag() without locking
    // the mutex twice.
    if (!devices.empty() && tagChanged_) tagChanged_();
    return found;
}

std::string CameraExtensionLink::cameraExtensionTag() const {
    std::lock_guard lock(tagMutex_);
    return cameraExtensionTag_;
}

std::optional<cmio::ObjectID> CameraExtensionLink::getDevice(const std::string& uniqueID) {
    const cmio::PropertyAddress devices{cmio::selector::devices};
    uint32_t size = 0;
    // A size below one ObjectID means an empty list, which ends the search just as a failed call
    // does.
    if (hardware_.getPropertyDataSize(cmio::kSystemObject, devices, size) != cmio::Status::ok ||
        size < sizeof(cmio::ObjectID))
        return std::nullopt;
    std::vector<cmio::ObjectID> ids;
    if (hardware_.getPropertyData(cmio::kSystemObject, devices, ids) != cmio::Status::ok) return std::nullopt;
    for (const auto id : ids) {
        cmio::PropertyValue uid;
        // A device whose UID cannot be read is passed over, so that it does not hide a match
        // further down the list.
        if (hardware_.getPropertyData(id, {cmio::selector::deviceUID}, uid) != cmio::Status::ok) continue;
        if (const auto* text = std::get_if<std::string>(&uid); text && *text == uniqueID) return id;
    }
    return std::nullopt;
}

std::vector<cmio::ObjectID> CameraExtensionLink::getStreams(cmio::ObjectID device) {
    const cmio::PropertyAddress streams{cmio::selector::streams};
    uint32_t size = 0;
    std::vector<cmio::ObjectID> ids;
    if (hardware_.getPropertyDataSize(device, streams, size) != cmio::Status::ok || size < sizeof(cmio::ObjectID))
        return ids;
    // A failed read may have left something in ids; callers get an empty list for a failure as
    // well as for a device with no streams.
    if (hardware_.getPropertyData(device, streams, ids) != cmio::Status::ok) ids.clear();
    return ids;
}

CameraExtensionLink::SinkRef CameraExtensionLink::sink() const {
    std::lock_guard lock(sinkMutex_);
    return sink_;
}

void CameraExtensionLink::connectToCamera() {
    const auto camera = findCameraDevice(options_.cameraExtensionName);
    if (!camera) return;
    const auto device = getDevice(camera->uniqueID);
    if (!device) return;
    // A sink already fed on this device is kept: starting it again would make
    // the extension ask for every frame twice.
    if (const auto current = sink(); current && current->device == *device && current->sinkQueue) return;
    const auto streams = getStreams(*device);
    if (streams.empty()) return;
    auto found = std::make_shared<Sink>();
    found->device = *device;
    // Streams are told apart by position: with two, streams[0] is the source and streams[1] the
    // sink. With one or three, only the source is recorded, sinkQueue stays null and
    // pushToCameraExtension returns false for each frame.
    if (streams.size() == 2) {
        found->sinkStream = streams[1];
        showMessage("found sink stream");
        // Done before the record is published, while no other thread can see it; this is why
        // initSink may write to it without a lock.
        initSink(*found, *device, streams[1]);
    }
    found->sourceStream = streams[0];
    showMessage("found source stream");
    // The lock is taken only for the swap, so frame threads do not wait while the hardware is
    // being asked. A reader still holding the previous record keeps it alive.
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(found);
}

void CameraExtensionLink::initSink(Sink& sink, cmio::ObjectID device, cmio::ObjectID stream) {
    sink.videoDescription = videoDescription_;
    cmio::SimpleQueueRef queue;
    const auto altered = [](cmio::ObjectID, void*) {};
    // On failure sinkQueue stays null, which the push path reads as not connected.
    if (hardware_.streamCopyBufferQueue(stream, altered, this, queue) != cmio::Status::ok || !queue) {
        showMessage("error starting sink");
        return;
    }
    sink.sinkQueue = queue;
    if (hardware_.deviceStartStream(device, stream) != cmio::Status::ok)
        showMessage("initSink error startstream");
    else
        showMessage("initSink started");
}

void CameraExtensionLink::observeCameraConnected() {
    // Zero means no listener yet; a second call must not register another one, since the
    // destructor removes only the one kept here.
    if (listener_) return;
    std::weak_ptr<CameraExtensionLink> weak = weak_from_this();
    // The weak pointer keeps the listener from extending this object's life; an event that arrives
    // after its end does nothing.
    listener_ = hardware_.addListener([weak](cmio::DeviceEvent event, const cmio::DeviceInfo& info) {
        if (auto self = weak.lock()) self->deviceChanged(event, info);
    });
}

void CameraExtensionLink::deviceChanged(cmio::DeviceEvent event, const cmio::DeviceInfo& info) {
    if (event == cmio::DeviceEvent::gone) {
        std::lock_guard lock(sinkMutex_);
        // Other cameras come and go too; only the device the sink was built on may clear it.
        if (sink_ && sink_->device == info.id) {
            log::info("the camera \"" + info.name + "\" went away; its sink is gone");
            sink_.reset();
        }
        return;
    }
    // This runs on the virtual-camera layer's thread, which must not ask a
    // provider anything: the set-up runs on the main queue.
    std::weak_ptr<CameraExtensionLink> weak = weak_from_this();
    options_.mainQueue->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // Looked up when the block runs, not when it is queued: several appearances may be
        // waiting, and an earlier one may have connected already.
        const auto current = self->sink();
        if (!current || !current->sourceStream) self->connectToCamera();
    });
}

bool CameraExtensionLink::pushToCameraExtension(const media::PixelBufferRef& frame) {
    if (!frame) return false;
    // One copy serves both the check and the enqueue below, so a sink cleared in between cannot
    // turn the queue null.
    const auto current = sink();
    if (!current || !current->sinkQueue) return false;  // not connected: the frame ends here
    if (frame->format() != media::PixelFormat::BGRA) {
        log::debug("camera extension: a frame that is not BGRA was dropped");
        return false;
    }
    media::Status status = media::Status::success;
    auto out = pool_->createPixelBuffer(kMaxSinkBuffers, &status);
    if (!out) return false;
    {
        media::PixelBufferLock source(frame, media::PixelBuffer::readOnly);
        media::PixelBufferLock destination(out);
        const auto from = imaging::Buffer::of(*frame);
        const auto to = imaging::Buffer::of(*out);
        // A 1920 x 1080 frame is copied as it is; a 1280 x 720 one is enlarged by 1.5 each way.
        // Width and height are fitted separately, so a 1440 x 1080 frame comes out widened.
        const bool same = frame->width() == kSinkWidth && frame->height() == kSinkHeight;
        const auto error = same ? imaging::copyPixels(from, to) : imaging::scale(from, to);
        if (error != imaging::Error::none) return false;
    }
    return enqueueSinkFrame(current->sinkQueue, out);
}

bool CameraExtensionLink::enqueueSinkFrame(const cmio::SimpleQueueRef& queue, const media::PixelBufferRef& buffer) {
    if (!queue || !buffer) return false;
    // The queue has one producer: the clock and the leaving loop take turns.
    std::lock_guard lock(enqueueMutex_);
    // Checked under the same lock as the enqueue, so no other caller here can take the last free
    // place in between. A full queue drops the new frame and does not wait.
    if (queue->count() >= queue->capacity()) {
        log::console("error enqueuing");
        return false;
    }
    // sinkMutex_ is taken briefly inside enqueueMutex_; code holding sinkMutex_ must not take
    // enqueueMutex_, or the two could deadlock. A sink cleared since the push began ends the frame
    // here.
    const auto current = sink();
    if (!current || !current->videoDescription) return false;
    // Only the middle time is set, to the host clock at the enqueue and not at the frame's
    // composition; the other two are left invalid.
    const media::SampleTimingInfo timing{media::Time::invalid(), media::host::now(), media::Time::invalid()};
    auto sample = media::SampleBuffer::createForImageBuffer(buffer, timing, current->videoDescription);
    if (!sample) {
        log::console("error getting pixel buffer");
        return false;
    }
    // A refused sample goes with the call's argument: nothing stays behind.
    if (queue->enqueue(std::move(sample)) != cmio::Status::ok) {
        log::console("error enqueuing");
        return false;
    }
    return true;
}

}  // namespace velorin
