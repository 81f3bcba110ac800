// SPDX-License-Identifier: GPL-3.0-or-later
// The libusbmuxd hub against a fake usbmuxd daemon on 127.0.0.1, chosen with
// USBMUXD_SOCKET_ADDRESS. The daemon speaks the public usbmuxd protocol:
// 16-byte little-endian headers (length, version 1, message 8, tag) before an
// XML property list; "Listen" subscribes to "Attached"/"Detached" notices,
// "Connect" turns the socket into a stream to a port on a device.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <plist/plist.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/usbmux/UsbmuxdHub.h"

using namespace velorin;
using namespace std::chrono_literals;

namespace {

// Runs the hub against a small daemon on a loopback port. FakeUsbmuxd accepts on one thread and
// gives each connection its own: "Listen" puts a connection among those that receive notices,
// while an accepted "Connect" turns it from a message channel into an echo stream. mutex_ guards
// the listeners and the connect record, which the test reaches from its own thread through
// detach() and connects(). The hub's callbacks write into Notices, where the test waits for them.
// The daemon must be listening and its address in the environment before the hub starts.
bool readAll(int fd, void* into, std::size_t size) {
    auto* bytes = static_cast<uint8_t*>(into);
    std::size_t got = 0;
    while (got < size) {
        pollfd p{fd, POLLIN, 0};
        // The 3 s limit applies to each wait, not to the whole read. It also bounds how long a
        // silent connection can hold up the joins in the daemon's destructor.
        if (::poll(&p, 1, 3000) <= 0) return false;
        ssize_t n = ::recv(fd, bytes + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// The message stays with the caller, who frees it. Replies repeat the tag of their request;
// notices that nobody asked for go out with tag 0.
void sendPlist(int fd, plist_t message, uint32_t tag) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(message, &xml, &length);
    // The length counts the header too: 300 bytes of XML give 316, which is why client() takes 16
    // off before it reads the body.
    uint32_t header[4] = {16 + length, 1, 8, tag};
    std::vector<uint8_t> bytes(16 + length);
    std::memcpy(bytes.data(), header, 16);
    std::memcpy(bytes.data() + 16, xml, length);
    plist_to_xml_free(xml);
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

void sendResult(int fd, uint32_t tag, uint64_t number) {
    plist_t result = plist_new_dict();
    // The dictionary takes over each item put into it, so freeing the dictionary at the end frees
    // them all.
    plist_dict_set_item(result, "MessageType", plist_new_string("Result"));
    plist_dict_set_item(result, "Number", plist_new_uint(number));
    sendPlist(fd, result, tag);
    plist_free(result);
}

// A missing key or one of another type gives an empty string, so a request without a proper
// MessageType ends in the last branch of client().
std::string stringItem(plist_t dict, const char* key) {
    plist_t item = plist_dict_get_item(dict, key);
    if (!item || plist_get_node_type(item) != PLIST_STRING) return "";
    char* text = nullptr;
    plist_get_string_val(item, &text);
    std::string out = text ? text : "";
    // libplist hands out a copy of the text, which is the caller's to free; the item itself still
    // belongs to the dictionary.
    free(text);
    return out;
}

// Gives 0 when the key is missing or not an unsigned number, so a "Connect" without a device is
// refused, as 0 is not 5.
uint64_t uintItem(plist_t dict, const char* key) {
    plist_t item = plist_dict_get_item(dict, key);
    uint64_t value = 0;
    if (item && plist_get_node_type(item) == PLIST_UINT) plist_get_uint_val(item, &value);
    return value;
}

// One USB device with number 5; its port 26689 answers "phone" and echoes.
class FakeUsbmuxd {
public:
    FakeUsbmuxd() {
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listenFd_, 8);
        // The address left the port at 0, so bind picked a free one; getsockname tells which.
        socklen_t size = sizeof address;
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeUsbmuxd() {
        // The order matters: the flag is set first, the shutdown then wakes the blocked accept4,
        // and joining the accept thread ensures clients_ no longer grows while its threads are
        // joined. The descriptor is closed last, when no thread uses it.
        stopping_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        thread_.join();
        for (auto& t : clients_) t.join();
        ::close(listenFd_);
    }
    uint16_t port() const { return port_; }

    void detach(uint32_t device) {
        std::lock_guard lock(mutex_);
        plist_t message = plist_new_dict();
        plist_dict_set_item(message, "MessageType", plist_new_string("Detached"));
        plist_dict_set_item(message, "DeviceID", plist_new_uint(device));
        for (int fd : listeners_) sendPlist(fd, message, 0);
        plist_free(message);
    }
    std::vector<std::pair<uint64_t, uint16_t>> connects() {
        std::lock_guard lock(mutex_);
        return connects_;
    }

private:
    void serve() {
        while (!stopping_) {
            int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) return;
            // Needs no lock: only this thread touches clients_ until the destructor has joined it.
            clients_.emplace_back([this, fd] { client(fd); });
        }
    }

    void attached(int fd, uint32_t device, const char* type) {
        plist_t properties = plist_new_dict();
        plist_dict_set_item(properties, "ConnectionType", plist_new_string(type));
        plist_dict_set_item(properties, "DeviceID", plist_new_uint(device));
        plist_dict_set_item(properties, "LocationID", plist_new_uint(0x14100000));
        plist_dict_set_item(properties, "ProductID", plist_new_uint(0x12a8));
        plist_dict_set_item(properties, "SerialNumber", plist_new_string("00008030-001A2B3C4D5E6F70"));
        plist_t message = plist_new_dict();
        plist_dict_set_item(message, "MessageType", plist_new_string("Attached"));
        plist_dict_set_item(message, "DeviceID", plist_new_uint(device));
        plist_dict_set_item(message, "Properties", properties);
        sendPlist(fd, message, 0);
        plist_free(message);
    }

    void client(int fd) {
        while (!stopping_) {
            uint32_t header[4];
            // A length below 16 would wrap around in the subtraction below, and the upper bound of
            // 1048576 keeps a bad header from asking for a huge buffer.
            if (!readAll(fd, header, sizeof header) || header[0] < 16 || header[0] > (1u << 20)) break;
            std::vector<char> body(header[0] - 16);
            if (!readAll(fd, body.data(), body.size())) break;
            plist_t request = nullptr;
            plist_from_memory(body.data(), static_cast<uint32_t>(body.size()), &request);
            if (!request) break;
            std::string type = stringItem(request, "MessageType");
            uint64_t device = uintItem(request, "DeviceID");
            // The port number travels in network byte order: a little-endian client sends 26689
            // (0x6841) as 16744 (0x4168), and ntohs turns it back.
            uint16_t port = ntohs(static_cast<uint16_t>(uintItem(request, "PortNumber")));
            plist_free(request);
            if (type == "Listen") {
                // Held until the connection is listed, so a "Detached" from the test's thread
                // cannot slip in before the reply and the "Attached" notice.
                std::lock_guard lock(mutex_);
                sendResult(fd, header[3], 0);
                attached(fd, 5, "USB");
                listeners_.push_back(fd);
            } else if (type == "Connect") {
                {
                    std::lock_guard lock(mutex_);
                    // Recorded before the reply goes out, so the test finds the attempt as soon as
                    // its connect() has returned, whether accepted or refused.
                    connects_.emplace_back(device, port);
                }
                if (device != 5 || port != 26689) {
                    sendResult(fd, header[3], 3);  // connection refused
                    // A refused connection still carries messages, so the loop waits for the next
                    // request.
                    continue;
                }
                sendResult(fd, header[3], 0);
                phone(fd);
                // After phone() the socket has been a plain stream, so no further message can be
                // read from it.
                break;
            } else if (type == "ListDevices") {
                plist_t list = plist_new_dict();
                plist_dict_set_item(list, "DeviceList", plist_new_array());
                sendPlist(fd, list, header[3]);
                plist_free(list);
            } else {
                sendResult(fd, header[3], 1);
            }
        }
        {
            // Taken off the list before the close and under the lock, so detach() cannot write to
            // a descriptor number that has been closed and perhaps reused. For a connection that
            // never listened this changes nothing.
            std::lock_guard lock(mutex_);
            std::erase(listeners_, fd);
        }
        ::close(fd);
    }

    // The stream to the phone's port: a greeting, then an echo.
    void phone(int fd) {
        ::send(fd, "phone", 5, MSG_NOSIGNAL);
        char buffer[256];
        while (!stopping_) {
            pollfd p{fd, POLLIN, 0};
            // The short wait lets the loop look at stopping_ about ten times a second even when
            // the peer is silent.
            if (::poll(&p, 1, 100) == 0) continue;
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL);
        }
    }

    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> clients_;
    std::mutex mutex_;
    std::vector<int> listeners_;
    std::vector<std::pair<uint64_t, uint16_t>> connects_;
};

struct Notices {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> log;
    void add(std::string entry) {
        std::lock_guard lock(mutex);
        log.push_back(std::move(entry));
        changed.notify_all();
    }
    // Checks the total before it sleeps, so notices that came before the call are counted and not
    // missed.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return log.size() >= count; });
    }
};

}  // namespace

TEST(UsbmuxdHub, ReportsUsbDevicesAndConnectsToTheirPorts) {
    FakeUsbmuxd daemon;
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("127.0.0.1:" + std::to_string(daemon.port())).c_str(), 1);

    Notices notices;
    // Declared after the daemon and the notices, so it is destroyed before them; its callbacks
    // refer to notices.
    usbmux::UsbmuxdHub hub;
    ASSERT_TRUE(hub.start([&](uint32_t id) { notices.add("attached " + std::to_string(id)); },
                          [&](uint32_t id) { notices.add("detached " + std::to_string(id)); }));
    ASSERT_TRUE(notices.waitFor(1));
    EXPECT_EQ(notices.log[0], "attached 5");

    std::string error;
    int fd = hub.connect(5, 26689, error);
    ASSERT_GE(fd, 0) << error;
    char greeting[5];
    ASSERT_TRUE(readAll(fd, greeting, sizeof greeting));
    // The buffer has no terminating zero, so the length is given.
    EXPECT_EQ(std::string(greeting, 5), "phone");
    ::send(fd, "ping", 4, MSG_NOSIGNAL);
    char echo[4];
    ASSERT_TRUE(readAll(fd, echo, sizeof echo));
    EXPECT_EQ(std::string(echo, 4), "ping");
    ::close(fd);

    error.clear();
    // The daemon answers this port with result 3, which has to come back as a negative descriptor
    // and an error text.
    EXPECT_LT(hub.connect(5, 1234, error), 0);
    EXPECT_FALSE(error.empty());
    auto connects = daemon.connects();
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[0], (std::pair<uint64_t, uint16_t>(5, 26689)));
    EXPECT_EQ(connects[1], (std::pair<uint64_t, uint16_t>(5, 1234)));

    daemon.detach(5);
    ASSERT_TRUE(notices.waitFor(2));
    EXPECT_EQ(notices.log[1], "detached 5");
    hub.stop();
    daemon.detach(5);  // nothing after stop, nothing for a device gone
    // The absence of a notice cannot be waited for, so a late one is given 50 ms to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(notices.log.size(), 2u);
}
