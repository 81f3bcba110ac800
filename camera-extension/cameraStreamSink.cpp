// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/cameraStreamSink.h"

#include "camera-extension/ExtensionDeviceSource.h"
#include "platform/log/Log.h"

namespace velorin {

// Serves the stream that a client feeds, answering property requests and turning starts and stops
// into changes on the device source. authorizedToStartStream has to come before startStream,
// because it stores the client that startStream passes on. The index check is shared with the
// source stream; it only logs, and a missing index passes.
void checkActiveFormatIndex(const cmio::StreamProperties& properties) {
    const auto index = properties.integer(cmio::property::streamActiveFormatIndex);
    if (index && *index > 0) log::error("Invalid index");
}

std::shared_ptr<cameraStreamSink> cameraStreamSink::create(const std::string& localizedName,
                                                           const std::string& streamID,
                                                           cmio::StreamFormat streamFormat, cmio::DeviceRef device) {
    return make<cameraStreamSink>(localizedName, streamID, std::move(streamFormat), std::move(device),
                                  cmio::StreamDirection::sink);
}

cmio::PropertySet cameraStreamSink::availableProperties() {
    using namespace cmio::property;
    return {streamActiveFormatIndex,          streamFrameDuration,           streamSinkBufferQueueSize,
            streamSinkBuffersRequiredForStartup, streamSinkBufferUnderrunCount, streamSinkEndOfData};
}

std::optional<cmio::StreamProperties> cameraStreamSink::streamProperties(const cmio::PropertySet& requested) {
    using namespace cmio::property;
    cmio::StreamProperties answer(requested);
    answerFormatProperties(answer);
    // Both values are 1: a start needs no more than the single buffer the queue holds.
    if (answer.isRequested(streamSinkBufferQueueSize)) answer.set(streamSinkBufferQueueSize, int64_t{1});
    if (answer.isRequested(streamSinkBuffersRequiredForStartup))
        answer.set(streamSinkBuffersRequiredForStartup, int64_t{1});
    return answer;
}

bool cameraStreamSink::setStreamProperties(const cmio::StreamProperties& properties) {
    checkActiveFormatIndex(properties);
    // Nothing is stored, and the request succeeds even when the index was logged as invalid.
    return true;
}

bool cameraStreamSink::authorizedToStartStream(const cmio::Client& c) {
    // Replaces an earlier client and is kept after a stop, so a later start without a new
    // authorisation uses it again.
    client = c;
    return true;
}

bool cameraStreamSink::startStream(std::string*) {
    // With no client authorised yet, the device source is not called, but the start still answers
    // true.
    if (client) ExtensionDeviceSource::of(device)->startStreamingSink(*client);
    return true;
}

bool cameraStreamSink::stopStream(std::string*) {
    ExtensionDeviceSource::of(device)->sinkStarted = false;
    return true;
}

}  // namespace velorin
