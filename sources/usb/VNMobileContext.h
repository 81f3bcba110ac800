// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What is known of an Android phone: whether USB debugging is on and the
// computer is trusted, and its storage figures.

#include <cstdint>
#include <memory>
#include <string>

namespace velorin {

struct ZQXAndroid {
    bool isOpenUSBDebug = false;
    bool isTrustDevice = false;
};

class VNMobileContext {
public:
    explicit VNMobileContext(std::shared_ptr<ZQXAndroid> android) : android_(std::move(android)) {}

    bool isTrust() const { return android_ && android_->isTrustDevice; }
    bool isDebug() const { return android_ && android_->isOpenUSBDebug; }

    const std::shared_ptr<ZQXAndroid>& android() const { return android_; }
    const std::string& devID() const { return devID_; }
    const std::string& devName() const { return devName_; }
    const std::string& devInfo() const { return devInfo_; }

    int64_t totalDiskCapacity = 0;
    int64_t availableFreeSpace = 0;

private:
    std::shared_ptr<ZQXAndroid> android_;
    std::string devID_, devName_, devInfo_;
};

}  // namespace velorin
