// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stream the application feeds: "SampleCamera.Video.Sink", queue size 1.
// The last client authorised is the one whose buffers a start takes.

#include <memory>
#include <optional>
#include <string>

#include "camera-extension/CameraStreamBase.h"

namespace velorin {

class cameraStreamSink : public CameraStreamBase {
public:
    static std::shared_ptr<cameraStreamSink> create(const std::string& localizedName, const std::string& streamID,
                                                    cmio::StreamFormat streamFormat, cmio::DeviceRef device);

    cmio::PropertySet availableProperties() override;
    std::optional<cmio::StreamProperties> streamProperties(const cmio::PropertySet& requested) override;
    bool setStreamProperties(const cmio::StreamProperties& properties) override;
    bool authorizedToStartStream(const cmio::Client& client) override;
    bool startStream(std::string* error) override;
    bool stopStream(std::string* error) override;

    cameraStreamSink(cmio::StreamFormat streamFormat, cmio::DeviceRef owner)
        : CameraStreamBase(std::move(streamFormat), std::move(owner)) {}

private:
    std::optional<cmio::Client> client;
};

// Logs "Invalid index" when `properties` set an active format index above 0.
void checkActiveFormatIndex(const cmio::StreamProperties& properties);

}  // namespace velorin
