// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The machine's network interfaces: per interface its IPv4 (family 2) and
// hardware (family 18) address, and the primary addresses of the LAN
// interface (see platform/sysinfo for how that interface is chosen).

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace velorin {

class ZQXNetworkInformation {
public:
    // interface name -> family -> {"address": text}
    using InterfaceTable = std::map<std::string, std::map<std::uint8_t, std::map<std::string, std::string>>>;
    // keys "broadcast", "localIp", "netmask", "interface"
    using LocalInfo = std::map<std::string, std::string>;

    static std::shared_ptr<ZQXNetworkInformation> shareInstance();
    static void unshare();

    ZQXNetworkInformation() = default;
    ~ZQXNetworkInformation();

    void refresh();
    std::optional<InterfaceTable> allInterfaces() const;
    std::vector<std::string> allInterfaceNames();
    std::optional<std::string> IPv4AddressForInterfaceName(const std::string& name) const;
    std::optional<std::string> MACAddressForInterfaceName(const std::string& name) const;
    std::optional<std::string> primaryIPv4Address();
    std::optional<std::string> primaryMACAddress();

    // The LAN interface's IPv4 values; without a forced LAN interface the
    // first candidate with a "192." address wins, else the last one. A missing
    // broadcast address is the address's first three parts + ".255".
    LocalInfo getLocalInfoForCurrentWiFi() const;
    std::optional<std::string> primaryBroadCastAddress() const;
    std::optional<std::string> primaryNetmaskAddress() const;
    std::optional<std::string> primaryLocalIPAddress() const;

    static bool isSameLANCompareTheIP(const std::string& ip, const std::string& otherIP, const std::string& mask);

private:
    std::optional<std::string> lookup(const std::string& name, std::uint8_t family) const;
    std::optional<std::string> infoEntry(const char* key) const;
    void refreshIfNeeded();

    mutable std::mutex mutex_;
    std::optional<InterfaceTable> allInterfaces_;
};

}  // namespace velorin
