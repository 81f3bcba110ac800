// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysinfo/PortListener.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace velorin::sysinfo {

namespace {

// The state column is compared as text, so this must match the kernel's two-digit, upper-case hex.
constexpr const char* kListening = "0A";

// "socket:[INODE]" of each socket listening on `port`, as /proc/PID/fd names them.
std::vector<std::string> listeningSockets(uint16_t port) {
    std::vector<std::string> sockets;
    // IPv6 sockets are listed only in the second table, including those that also accept IPv4
    // connections.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            // Splits on blanks; the paired queue and timer columns hold a colon and no blank, so
            // each is one token. A short row leaves `inode` empty and is skipped below.
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            const auto colon = local.rfind(':');
            if (state != kListening || colon == std::string::npos || inode.empty() || inode == "0") continue;
            unsigned long localPort = 0;
            try {
                // The port is hex after the last colon: "0100007F:1F90" gives 0x1F90 = 8080. stoul
                // throws when there are no digits, which drops only this row.
                localPort = std::stoul(local.substr(colon + 1), nullptr, 16);
            } catch (const std::exception&) {
                continue;
            }
            if (localPort == port) sockets.push_back("socket:[" + inode + "]");
        }
    }
    return sockets;
}

// Arguments are NUL-terminated in cmdline, so "a\0\0b\0" gives "a", "" and "b". A final argument
// without its NUL is kept too.
std::vector<std::string> commandLine(const std::filesystem::path& process) {
    std::ifstream in(process / "cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> arguments;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\0', begin);
        if (end == std::string::npos) end = text.size();
        arguments.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return arguments;
}

}  // namespace

// Finds the socket inodes first, then searches the descriptors of each process for a link to one
// of them. The first match wins, so of several processes sharing a socket only one is reported.
std::optional<PortListener> tcpListener(uint16_t port) {
    const auto sockets = listeningSockets(port);
    if (sockets.empty()) return std::nullopt;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        // Only all-digit names are process folders; this also keeps stol below from meeting text
        // it cannot parse.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        // A descriptor folder that may not be opened gives an empty range, so that process is
        // passed over.
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            // A descriptor closed since the listing yields an empty target, which matches no
            // socket.
            const std::string target = std::filesystem::read_symlink(fd.path(), linkError).string();
            for (const auto& socket : sockets)
                if (target == socket) return PortListener{static_cast<pid_t>(std::stol(name)), commandLine(process.path())};
        }
    }
    return std::nullopt;
}

}  // namespace velorin::sysinfo
