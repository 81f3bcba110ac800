// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/cameraStreamSource.h"

#include "camera-extension/ExtensionDeviceSource.h"
#include "camera-extension/cameraStreamSink.h"

namespace velorin {

std::shared_ptr<cameraStreamSource> cameraStreamSource::create(const std::string& localizedName,
                                                               const std::string& streamID,
                                                               cmio::StreamFormat streamFormat,
                                                               cmio::DeviceRef device) {
    auto self = std::make_shared<cameraStreamSource>(std::move(streamFormat), std::move(device));
    self->stream = cmio::Stream::create(localizedName, streamID, cmio::StreamDirection::source,
                                        cmio::ClockType::hostTime, self->weak_from_this());
    return self;
}

cameraStreamSource::cameraStreamSource(cmio::StreamFormat streamFormat, cmio::DeviceRef device)
    : device(std::move(device)), _streamFormat(std::move(streamFormat)) {}

const cmio::PropertyName& cameraStreamSource::customProperty() {
    static const cmio::PropertyName name =
        cmio::customPropertyName({cmio::fourCC("just"), cmio::scope::global, cmio::element::main}).value();
    return name;
}

std::vector<cmio::StreamFormat> cameraStreamSource::formats() { return {_streamFormat}; }

cmio::PropertySet cameraStreamSource::availableProperties() {
    return {cmio::property::streamActiveFormatIndex, cmio::property::streamFrameDuration, customProperty()};
}

std::optional<cmio::StreamProperties> cameraStreamSource::streamProperties(const cmio::PropertySet& requested) {
    cmio::StreamProperties answer(requested);
    if (answer.isRequested(cmio::property::streamActiveFormatIndex))
        answer.set(cmio::property::streamActiveFormatIndex, int64_t{0});
    if (answer.isRequested(cmio::property::streamFrameDuration))
        answer.set(cmio::property::streamFrameDuration, media::Time::make(1, 30));
    if (answer.isRequested(customProperty())) answer.set(customProperty(), just);
    return answer;
}

bool cameraStreamSource::setStreamProperties(const cmio::StreamProperties& properties) {
    checkActiveFormatIndex(properties);
    if (properties.text(customProperty()))
        just = "sc=" + std::to_string(ExtensionDeviceSource::of(device)->streamingCounter());
    return true;
}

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
