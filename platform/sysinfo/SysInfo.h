// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Facts about this machine: its network interfaces and the LAN interface,
// the serial number, the operating-system version, reachability.
//
// The LAN interface is $VELORIN_LAN_INTERFACE when set, else the interface of
// the default route (/proc/net/route), else the first interface that is up,
// not loopback, has a hardware address and is not a virtual bridge or tunnel
// (ifb*, veth*, docker*, virbr*, br-*).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorin::sysinfo {

// Address families as the interface table numbers them.
inline constexpr std::uint8_t familyIPv4 = 2;
inline constexpr std::uint8_t familyLink = 18;

struct InterfaceAddress {
    std::string name;
    std::uint8_t family = 0;   // familyIPv4 or familyLink
    std::string address;       // dotted decimal, or "0A:1B:2C:3D:4E:5F"
    std::string netmask;       // IPv4 only
    std::string broadcast;     // IPv4 only, empty when the interface has none
    bool up = false;
    bool loopback = false;
};

// Every IPv4 and link-layer address, in the order getifaddrs lists them;
// nothing when getifaddrs fails.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

// Six bytes as upper-case two-digit hexadecimal numbers joined by ":".
std::string macText(const unsigned char* bytes, std::size_t length);

// The interface of the default route with the lowest metric, or empty.
std::string defaultRouteInterface(const std::string& routeTable = "/proc/net/route");

// The LAN interface by the rule above, or empty.
std::string lanInterfaceName();

// Whether an interface of that name is skipped as a virtual one.
bool isVirtualInterfaceName(const std::string& name);

// The machine's serial number: the DMI product serial when readable, else an
// application-specific HMAC-SHA256 (hex) of the machine id; empty when neither exists.
std::string serialNumber(const std::string& dmiSerialPath = "/sys/class/dmi/id/product_serial",
                         const std::string& machineIdPath = "/etc/machine-id");

struct OsVersion {
    long major = 0, minor = 0, patch = 0;
};
// VERSION_ID of /etc/os-release ("12" -> 12.0.0), else the kernel release.
OsVersion osVersion(const std::string& osRelease = "/etc/os-release");

// Whether a default route exists (the network is reachable at all).
bool networkReachable();

}  // namespace velorin::sysinfo
