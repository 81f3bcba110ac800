// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stream that other programs read: "SampleCamera.Video". Its starts and
// stops are counted by the device source; its custom property reads "toto"
// until a client writes it, then "sc=" and the running starts at that moment.

#include <memory>
#include <string>

#include "camera-extension/CameraStreamBase.h"

namespace velorin {

class cameraStreamSource : public CameraStreamBase {
public:
    static std::shared_ptr<cameraStreamSource> create(const std::string& localizedName, const std::string& streamID,
                                                      cmio::StreamFormat streamFormat, cmio::DeviceRef device);

    // "4cc_just_glob_0000".
    static const cmio::PropertyName& customProperty();

    cmio::PropertySet availableProperties() override;
    std::optional<cmio::StreamProperties> streamProperties(const cmio::PropertySet& requested) override;
    bool setStreamProperties(const cmio::StreamProperties& properties) override;
    bool authorizedToStartStream(const cmio::Client& client) override;
    bool startStream(std::string* error) override;
    bool stopStream(std::string* error) override;

    cameraStreamSource(cmio::StreamFormat streamFormat, cmio::DeviceRef owner)
        : CameraStreamBase(std::move(streamFormat), std::move(owner)) {}

private:
    std::string just = "toto";
};

}  // namespace velorin
