// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysinfo/SysInfo.h"
#include "platform/sysinfo/TextFile.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace velorin::sysinfo {
namespace {

// Gathers facts about the machine from getifaddrs, uname and small text files under /proc, /sys
// and /etc. Choosing the LAN interface falls through three sources, from an environment variable
// to the route table to a scan of the interface list, and the serial number and system version
// each have a fallback of their own. Failures come back as empty strings, nullopt or zeros, so
// callers test the result. Nothing is cached: a later call reads its sources again.
std::string ipv4Text(const sockaddr* sa) {
    if (!sa || sa->sa_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) return {};
    return text;
}

std::string trimmed(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n");
    auto e = s.find_last_not_of(" \t\r\n");
    // When b is found, e is too. " ab\n" gives b = 1 and e = 2, so two characters are kept; text
    // that is all white space gives "".
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool hasHardwareAddress(const std::vector<InterfaceAddress>& all, const std::string& name) {
    for (const auto& a : all) {
        // An interface's link-layer entry is separate from its IPv4 entries, so the whole list is
        // searched by name. An all-zero address, as Linux gives the loopback, does not count.
        if (a.name == name && a.family == familyLink && a.address != "00:00:00:00:00:00") return true;
    }
    return false;
}

}  // namespace

std::string detail::firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // On a file that did not open, getline fails and leaves the line empty, which is how callers
    // learn of it.
    std::getline(in, line);
    return trimmed(line);
}

std::string macText(const unsigned char* bytes, std::size_t length) {
    std::string out;
    // Room for ":", two digits and the terminating NUL.
    char part[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, i ? ":%02X" : "%02X", bytes[i]);
        out += part;
    }
    return out;
}

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> out;
    for (ifaddrs* it = list; it; it = it->ifa_next) {
        // getifaddrs may list an interface with a null address, so this test must precede the
        // reads of sa_family below.
        if (!it->ifa_addr || !it->ifa_name) continue;
        InterfaceAddress a;
        a.name = it->ifa_name;
        a.up = (it->ifa_flags & IFF_UP) != 0;
        a.loopback = (it->ifa_flags & IFF_LOOPBACK) != 0;
        if (it->ifa_addr->sa_family == AF_INET) {
            a.family = familyIPv4;
            a.address = ipv4Text(it->ifa_addr);
            a.netmask = ipv4Text(it->ifa_netmask);
            // The broadcast address shares its storage with the peer address of a point-to-point
            // link; the flag tells which one is there.
            if (it->ifa_flags & IFF_BROADCAST) a.broadcast = ipv4Text(it->ifa_broadaddr);
        } else if (it->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
            if (ll->sll_halen != 6) continue;
            a.family = familyLink;
            a.address = macText(ll->sll_addr, 6);
        } else {
            continue;
        }
        out.push_back(std::move(a));
    }
    freeifaddrs(list);
    return out;
}

std::string defaultRouteInterface(const std::string& routeTable) {
    std::ifstream in(routeTable);
    std::string line, best;
    long bestMetric = 0;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string name, destination, gateway, flags, refcnt, use, metric, mask;
        // Fields after the mask are ignored, and a line with fewer than eight fields is skipped.
        if (!(fields >> name >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask)) continue;
        if (destination != "00000000" || mask != "00000000") continue;
        if ((std::strtoul(flags.c_str(), nullptr, 16) & 0x1) == 0) continue;  // RTF_UP
        long m = std::strtol(metric.c_str(), nullptr, 10);
        // The first candidate is taken whatever its metric; later ones must be strictly lower, so
        // a tie keeps the earlier line. Metrics 600, 100, 100 choose the second.
        if (best.empty() || m < bestMetric) {
            best = name;
            bestMetric = m;
        }
    }
    return best;
}

bool isVirtualInterfaceName(const std::string& name) {
    for (const char* prefix : {"ifb", "veth", "docker", "virbr", "br-"}) {
        // With start position 0, rfind matches only at the beginning: "br-1a2b" is virtual, "br0"
        // is not.
        if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::string lanInterfaceName() {
    // The value is returned as it stands, without a look at the interface list; a variable set to
    // nothing counts as unset.
    if (const char* env = std::getenv("VELORIN_LAN_INTERFACE"); env && *env) return env;
    if (auto route = defaultRouteInterface(); !route.empty()) return route;
    auto all = interfaceAddresses();
    if (!all) return {};
    for (const auto& a : *all) {
        // The family is not tested, so the match may be a link-layer entry and the interface need
        // not have an IPv4 address.
        if (a.up && !a.loopback && !isVirtualInterfaceName(a.name) && hasHardwareAddress(*all, a.name)) {
            return a.name;
        }
    }
    return {};
}

std::string serialNumber(const std::string& dmiSerialPath, const std::string& machineIdPath) {
    if (auto serial = detail::firstLine(dmiSerialPath); !serial.empty()) return serial;
    std::string id = detail::firstLine(machineIdPath);
    if (id.empty()) return {};
    // Keyed so that the raw machine id never leaves the machine and cannot be
    // matched against what other programs derive from it.
    static const char key[] = "com.velorin.Velorin serial number";
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // The length leaves the key's terminating NUL out. Changing the key or this length changes the
    // serial number of each machine that uses the fallback. SHA-256 yields 32 bytes, hence 64
    // digits.
    if (!HMAC(EVP_sha256(), key, sizeof key - 1, reinterpret_cast<const unsigned char*>(id.data()), id.size(),
              digest, &length)) {
        return {};
    }
    std::string out;
    char part[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(part, sizeof part, "%02X", digest[i]);
        out += part;
    }
    return out;
}

OsVersion osVersion(const std::string& osRelease) {
    OsVersion v;
    std::string text;
    std::ifstream in(osRelease);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VERSION_ID=", 0) != 0) continue;
        // Skips the 11 characters of "VERSION_ID=". The loop runs on, so the last such line wins.
        text = line.substr(11);
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    }
    if (text.empty()) {
        utsname u{};
        if (uname(&u) == 0) text = u.release;
    }
    long* parts[3] = {&v.major, &v.minor, &v.patch};
    const char* p = text.c_str();
    for (int i = 0; i < 3 && *p; ++i) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        // Parts without a number stay 0: "22.04" gives 22, 4, 0, and the kernel release
        // "6.1.0-13-amd64" gives 6, 1, 0, stopping at the "-".
        if (end == p) break;
        *parts[i] = n;
        p = end;
        if (*p != '.') break;
        ++p;
    }
    return v;
}

bool networkReachable() { return !defaultRouteInterface().empty(); }

}  // namespace velorin::sysinfo
