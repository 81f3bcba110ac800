// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The hardware overview of this machine, read from the DMI table
// (/sys/class/dmi/id), /proc/cpuinfo and /proc/meminfo. No program is run.

#include <cstdint>
#include <string>

namespace velorin::sysinfo {

struct Hardware {
    std::string vendor;          // sys_vendor
    std::string productName;     // product_name
    std::string productVersion;  // product_version
    std::string firmwareVersion; // bios_version
    std::string cpuModel;        // "model name" of the first processor
    int logicalProcessors = 0;   // processor entries of cpuinfo
    int cores = 0;               // distinct (physical id, core id) pairs; 0 when not listed
    int packages = 0;            // distinct physical ids; 0 when not listed
    double cpuMHz = 0;           // the first processor's "cpu MHz", 0 when not listed
    std::uint64_t memoryBytes = 0;  // MemTotal
    std::string serialNumber;    // as serialNumber()
};

// Reads the facts below `root` ("" for this machine; tests give a fake tree).
// A fact that cannot be read stays empty or 0.
Hardware hardware(const std::string& root = "");

}  // namespace velorin::sysinfo
