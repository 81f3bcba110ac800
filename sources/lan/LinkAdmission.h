// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who may open a phone data link. A peer on the LAN is let in when the device
// registry lists its address or this computer sent it a camera request or a
// consent within the last 60 seconds; the loopback address 127.0.0.1 only
// while an adb port reversal made by this application is active.

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace velorin {

class LinkAdmission {
public:
    static constexpr std::chrono::seconds kInvitationWindow{60};
    static constexpr const char* kReversalHost = "127.0.0.1";

    // A camera request or consent went to `ip`.
    void noteInvited(const std::string& ip);
    // Whether the registry lists an address (called from the network thread).
    void setDirectory(std::function<bool(const std::string&)> isListed);
    // Port reversals of this application; calls nest.
    void beginPortReversal();
    void endPortReversal();

    // Whether `host` may connect; otherwise `why` tells the reason.
    bool admits(const std::string& host, std::string& why) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::chrono::steady_clock::time_point> invited_;
    std::function<bool(const std::string&)> isListed_;
    int reversals_ = 0;
};

}  // namespace velorin
