// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The stream that other programs read: "SampleCamera.Video". Its starts and
// stops are counted by the device source; its custom property reads "toto"
// until a client writes it, then "sc=" and the running starts at that moment.

#include <memory>
#include <string>

#include "platform/cmio/Device.h"
#include "platform/cmio/Sources.h"
#include "platform/cmio/Stream.h"

namespace velorin {

class cameraStreamSource : public cmio::StreamSource, public std::enable_shared_from_this<cameraStreamSource> {
public:
    static std::shared_ptr<cameraStreamSource> create(const std::string& localizedName, const std::string& streamID,
                                                      cmio::StreamFormat streamFormat, cmio::DeviceRef device);

    // "4cc_just_glob_0000".
    static const cmio::PropertyName& customProperty();

    std::vector<cmio::StreamFormat> formats() override;
    cmio::PropertySet availableProperties() override;
    std::optional<cmio::StreamProperties> streamProperties(const cmio::PropertySet& requested) override;
    bool setStreamProperties(const cmio::StreamProperties& properties) override;
    bool authorizedToStartStream(const cmio::Client& client) override;
    bool startStream(std::string* error) override;
    bool stopStream(std::string* error) override;

    cmio::StreamRef stream;
    cmio::DeviceRef device;

    cameraStreamSource(cmio::StreamFormat streamFormat, cmio::DeviceRef device);

private:
    cmio::StreamFormat _streamFormat;
    std::string just = "toto";
};

}  // namespace velorin
