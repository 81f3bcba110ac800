// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ZQXNetworkInformation.h"

#include <cstdlib>
#include <sstream>

#include "platform/log/Log.h"
#include "platform/sysinfo/SysInfo.h"

namespace velorin {
namespace {

// Answers questions about network interfaces from two sources. Names, IPv4 and hardware addresses
// come from a table that refresh fills and mutex_ guards, while the broadcast, netmask and local
// IP values are read anew from the system on each call. The primary address getters and the name
// list fill a missing table themselves; the lookups by interface name do not, so refresh has to
// run before them. A separate mutex guards the shared instance.
std::mutex sharedMutex;
std::shared_ptr<ZQXNetworkInformation> sharedInstance;

std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, sep)) parts.push_back(part);
    // getline drops an empty last field, so it is added here: "1.2.3." gives four parts, the last
    // one empty. Empty text gives no parts.
    if (!text.empty() && text.back() == sep) parts.emplace_back();
    return parts;
}

// Replaces the last part with 255, which matches the real broadcast address only under a 24-bit
// mask. Text without a dot gives an empty string.
std::string slash24Broadcast(const std::string& ip) {
    auto dot = ip.rfind('.');
    return dot == std::string::npos ? std::string() : ip.substr(0, dot) + ".255";
}

}  // namespace

std::shared_ptr<ZQXNetworkInformation> ZQXNetworkInformation::shareInstance() {
    // The lock spans both the test and the creation, so two threads cannot each make an instance.
    std::lock_guard lock(sharedMutex);
    if (!sharedInstance) sharedInstance = std::make_shared<ZQXNetworkInformation>();
    return sharedInstance;
}

void ZQXNetworkInformation::unshare() {
    std::lock_guard lock(sharedMutex);
    // Drops only the shared reference: holders keep their object, and the next shareInstance call
    // starts a new one without a table.
    sharedInstance.reset();
}

ZQXNetworkInformation::~ZQXNetworkInformation() = default;

void ZQXNetworkInformation::refresh() {
    {
        std::lock_guard lock(mutex_);
        // Clearing first means a failed refresh leaves no stale addresses, and the next
        // refreshIfNeeded tries again. Readers find no table until the new one is stored.
        allInterfaces_.reset();
    }
    auto addresses = sysinfo::interfaceAddresses();
    if (!addresses) {
        log::error("HX NetworkInformation refresh failed: ioctl execution failed");
        return;
    }
    // Built outside the lock and moved in whole, so readers never see a half-filled table.
    InterfaceTable table;
    for (const auto& a : *addresses) table[a.name][a.family]["address"] = a.address;  // the last one wins
    std::lock_guard lock(mutex_);
    allInterfaces_ = std::move(table);
}

void ZQXNetworkInformation::refreshIfNeeded() {
    bool missing;
    {
        std::lock_guard lock(mutex_);
        missing = !allInterfaces_;
    }
    if (missing) refresh();
}

std::optional<ZQXNetworkInformation::InterfaceTable> ZQXNetworkInformation::allInterfaces() const {
    std::lock_guard lock(mutex_);
    return allInterfaces_;
}

std::vector<std::string> ZQXNetworkInformation::allInterfaceNames() {
    refreshIfNeeded();
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    // Checked again because the refresh may have failed, or another thread may have cleared the
    // table since. Names come out in the map's sorted order.
    if (allInterfaces_) {
        for (const auto& [name, families] : *allInterfaces_) names.push_back(name);
    }
    return names;
}

std::optional<std::string> ZQXNetworkInformation::lookup(const std::string& name, std::uint8_t family) const {
    std::lock_guard lock(mutex_);
    if (!allInterfaces_) return std::nullopt;
    // Uses find at each level because operator[] would insert empty entries, and the method is
    // const.
    auto i = allInterfaces_->find(name);
    if (i == allInterfaces_->end()) return std::nullopt;
    auto f = i->second.find(family);
    if (f == i->second.end()) return std::nullopt;
    auto a = f->second.find("address");
    if (a == f->second.end()) return std::nullopt;
    return a->second;
}

std::optional<std::string> ZQXNetworkInformation::IPv4AddressForInterfaceName(const std::string& name) const {
    return lookup(name, sysinfo::familyIPv4);
}

std::optional<std::string> ZQXNetworkInformation::MACAddressForInterfaceName(const std::string& name) const {
    return lookup(name, sysinfo::familyLink);
}

std::optional<std::string> ZQXNetworkInformation::primaryIPv4Address() {
    // Must come before the lookup, which only reads the table. With no LAN interface name the
    // answer is nothing.
    refreshIfNeeded();
    std::string lan = sysinfo::lanInterfaceName();
    return lan.empty() ? std::nullopt : IPv4AddressForInterfaceName(lan);
}

std::optional<std::string> ZQXNetworkInformation::primaryMACAddress() {
    refreshIfNeeded();
    std::string lan = sysinfo::lanInterfaceName();
    return lan.empty() ? std::nullopt : MACAddressForInterfaceName(lan);
}

ZQXNetworkInformation::LocalInfo ZQXNetworkInformation::getLocalInfoForCurrentWiFi() const {
    LocalInfo result;
    auto addresses = sysinfo::interfaceAddresses();
    if (!addresses) return result;
    const char* forced = std::getenv("VELORIN_LAN_INTERFACE");
    std::string lan = forced && *forced ? forced : sysinfo::lanInterfaceName();
    // An empty environment value counts as unset. A forced name admits that interface alone, with
    // no fallback to others.
    bool onlyLan = forced && *forced;
    for (const auto& a : *addresses) {
        if (a.family != sysinfo::familyIPv4) continue;
        bool candidate = onlyLan ? a.name == lan
                                 : a.name == lan || (a.up && !a.loopback && !sysinfo::isVirtualInterfaceName(a.name));
        if (!candidate) continue;
        // Each candidate overwrites all four keys, so the values always describe one interface and
        // address.
        result["broadcast"] = a.broadcast.empty() ? slash24Broadcast(a.address) : a.broadcast;
        result["localIp"] = a.address;
        result["netmask"] = a.netmask;
        result["interface"] = a.name;
        // Matches only at the start of the text. Candidates beginning 10., 192. and 172. stop at
        // the second; with just 10. and 172. the last one stays.
        if (a.address.rfind("192.", 0) == 0) break;
    }
    return result;
}

std::optional<std::string> ZQXNetworkInformation::infoEntry(const char* key) const {
    // Each call enumerates the interfaces again, so values that must agree should be taken from
    // one getLocalInfoForCurrentWiFi result.
    auto info = getLocalInfoForCurrentWiFi();
    auto it = info.find(key);
    return it == info.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::optional<std::string> ZQXNetworkInformation::primaryBroadCastAddress() const { return infoEntry("broadcast"); }
std::optional<std::string> ZQXNetworkInformation::primaryNetmaskAddress() const { return infoEntry("netmask"); }
std::optional<std::string> ZQXNetworkInformation::primaryLocalIPAddress() const { return infoEntry("localIp"); }

bool ZQXNetworkInformation::isSameLANCompareTheIP(const std::string& ip, const std::string& otherIP,
                                                  const std::string& mask) {
    auto a = split(ip, '.'), b = split(otherIP, '.'), m = split(mask, '.');
    if (a.size() != 4 || b.size() != 4 || m.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        long x = std::strtol(a[i].c_str(), nullptr, 10);
        long y = std::strtol(b[i].c_str(), nullptr, 10);
        long k = std::strtol(m[i].c_str(), nullptr, 10);
        // XOR leaves the bits that differ and the mask keeps those in the network part. Under mask
        // 240, 17 and 30 differ by 15, which masks to 0, so they match; 17 and 33 differ by 48,
        // which stays 48, so they do not.
        if ((k & (x ^ y)) != 0) return false;
    }
    return true;
}

}  // namespace velorin
