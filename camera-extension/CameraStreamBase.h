// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What both streams of the camera share: the platform stream made with the
// object as its source, the owning device and the one format.

#include <memory>
#include <string>
#include <vector>

#include "platform/cmio/Device.h"
#include "platform/cmio/Sources.h"
#include "platform/cmio/Stream.h"

namespace velorin {

class CameraStreamBase : public cmio::StreamSource {
public:
    std::vector<cmio::StreamFormat> formats() override { return {_streamFormat}; }

    cmio::StreamRef stream;
    cmio::DeviceRef device;

protected:
    CameraStreamBase(cmio::StreamFormat streamFormat, cmio::DeviceRef owner)
        : device(std::move(owner)), _streamFormat(std::move(streamFormat)) {}

    // A `T` whose stream has the given name, identifier and direction.
    template <typename T>
    static std::shared_ptr<T> make(const std::string& localizedName, const std::string& streamID,
                                   cmio::StreamFormat streamFormat, cmio::DeviceRef owner,
                                   cmio::StreamDirection direction) {
        auto self = std::make_shared<T>(std::move(streamFormat), std::move(owner));
        self->stream = cmio::Stream::create(localizedName, streamID, direction, cmio::ClockType::hostTime,
                                            std::weak_ptr<cmio::StreamSource>(self));
        return self;
    }

    // The active format index (always 0) and the frame duration, when asked for.
    static void answerFormatProperties(cmio::StreamProperties& answer) {
        if (answer.isRequested(cmio::property::streamActiveFormatIndex))
            answer.set(cmio::property::streamActiveFormatIndex, int64_t{0});
        if (answer.isRequested(cmio::property::streamFrameDuration))
            answer.set(cmio::property::streamFrameDuration, media::Time::make(1, 30));
    }

    cmio::StreamFormat _streamFormat;
};

}  // namespace velorin
