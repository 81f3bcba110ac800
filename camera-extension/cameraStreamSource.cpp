// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/cameraStreamSource.h"

#include "camera-extension/ExtensionDeviceSource.h"
#include "camera-extension/cameraStreamSink.h"

namespace velorin {

// Serves the stream that other programs read. Starts and stops go straight to the device source,
// while the stream's own state is the text in just, which setStreamProperties rewrites and
// streamProperties hands out. A client that wants the current count therefore writes the custom
// property first and then reads it.
std::shared_ptr<cameraStreamSource> cameraStreamSource::create(const std::string& localizedName,
                                                               const std::string& streamID,
                                                               cmio::StreamFormat streamFormat,
                                                               cmio::DeviceRef device) {
    return make<cameraStreamSource>(localizedName, streamID, std::move(streamFormat), std::move(device),
                                    cmio::StreamDirection::source);
}

const cmio::PropertyName& cameraStreamSource::customProperty() {
    // Built on the first call and then shared, so the returned reference stays valid.
    static const cmio::PropertyName name =
        cmio::customPropertyName({cmio::fourCC("just"), cmio::scope::global, cmio::element::main}).value();
    return name;
}

cmio::PropertySet cameraStreamSource::availableProperties() {
    return {cmio::property::streamActiveFormatIndex, cmio::property::streamFrameDuration, customProperty()};
}

std::optional<cmio::StreamProperties> cameraStreamSource::streamProperties(const cmio::PropertySet& requested) {
    cmio::StreamProperties answer(requested);
    answerFormatProperties(answer);
    // This is the text stored at the last write, not a live count.
    if (answer.isRequested(customProperty())) answer.set(customProperty(), just);
    return answer;
}

bool cameraStreamSource::setStreamProperties(const cmio::StreamProperties& properties) {
    checkActiveFormatIndex(properties);
    // Only the presence of a text matters, not its content: when streamingCounter() is 2, writing
    // "abc" makes the property read "sc=2".
    if (properties.text(customProperty()))
        just = "sc=" + std::to_string(ExtensionDeviceSource::of(device)->streamingCounter());
    return true;
}

// The client is not kept, since a start here does not depend on who asked, unlike in the sink.
bool cameraStreamSource::authorizedToStartStream(const cmio::Client&) { return true; }

bool cameraStreamSource::startStream(std::string*) {
    ExtensionDeviceSource::of(device)->startStreaming();
    return true;
}

bool cameraStreamSource::stopStream(std::string*) {
    ExtensionDeviceSource::of(device)->stopStreaming();
    return true;
}

}  // namespace velorin
