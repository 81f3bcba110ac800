// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysinfo/Hardware.h"

#include <cstdlib>
#include <fstream>
#include <set>
#include <utility>

#include "platform/sysinfo/SysInfo.h"
#include "platform/sysinfo/TextFile.h"

namespace velorin::sysinfo {
namespace {

// A DMI field; firmware fills unset fields with placeholders.
std::string dmiField(const std::string& path) {
    std::string value = detail::firstLine(path);
    if (value == "To Be Filled By O.E.M." || value == "Default string" || value == "Not Specified") return {};
    return value;
}

// "name : value" of a /proc text line.
bool field(const std::string& line, std::string& name, std::string& value) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) return false;
    // Trims blanks before the colon, so "model name\t: X" gives "model name". With only blanks
    // there, the search returns npos, and npos + 1 wraps to 0, an empty name.
    name = line.substr(0, line.find_last_not_of(" \t", colon ? colon - 1 : 0) + 1);
    const auto start = line.find_first_not_of(" \t", colon + 1);
    value = start == std::string::npos ? std::string() : line.substr(start);
    return true;
}

// Walks the per-processor blocks of cpuinfo in one pass; a "processor" line opens each block. An
// unreadable file leaves the counts at 0.
void readCpuInfo(const std::string& path, Hardware& hw) {
    std::ifstream in(path);
    std::string line, name, value;
    std::set<std::string> packages;
    std::set<std::pair<std::string, std::string>> cores;
    std::string physicalId;
    while (std::getline(in, line)) {
        if (!field(line, name, value)) continue;
        if (name == "processor") {
            ++hw.logicalProcessors;
            // Forgets the previous block's package, so a core id in a block without a "physical
            // id" line is not paired with it.
            physicalId.clear();
        } else if (name == "model name" && hw.cpuModel.empty()) {
            hw.cpuModel = value;
        } else if (name == "cpu MHz" && hw.cpuMHz == 0) {
            hw.cpuMHz = std::strtod(value.c_str(), nullptr);
        } else if (name == "physical id") {
            physicalId = value;
            packages.insert(value);
        } else if (name == "core id") {
            // Core ids repeat between packages, hence the pair; this relies on "physical id"
            // coming before "core id" in a block. Two packages of four cores with two threads each
            // give 16 processors, 8 pairs and 2 packages.
            cores.emplace(physicalId, value);
        }
    }
    hw.packages = static_cast<int>(packages.size());
    hw.cores = static_cast<int>(cores.size());
}

std::uint64_t memTotal(const std::string& path) {
    std::ifstream in(path);
    std::string line, name, value;
    while (std::getline(in, line)) {
        if (field(line, name, value) && name == "MemTotal") {
            // strtoull stops at the blank before the unit, so "16384 kB" gives 16384 * 1024 =
            // 16777216 bytes.
            return std::strtoull(value.c_str(), nullptr, 10) * 1024;  // listed in kB
        }
    }
    return 0;
}

}  // namespace

// `root` is put directly in front of absolute paths, so it needs no trailing slash and an empty
// one reads the real system.
Hardware hardware(const std::string& root) {
    Hardware hw;
    const std::string dmi = root + "/sys/class/dmi/id/";
    hw.vendor = dmiField(dmi + "sys_vendor");
    hw.productName = dmiField(dmi + "product_name");
    hw.productVersion = dmiField(dmi + "product_version");
    hw.firmwareVersion = dmiField(dmi + "bios_version");
    readCpuInfo(root + "/proc/cpuinfo", hw);
    hw.memoryBytes = memTotal(root + "/proc/meminfo");
    hw.serialNumber = serialNumber(dmi + "product_serial", root + "/etc/machine-id");
    return hw;
}

}  // namespace velorin::sysinfo
