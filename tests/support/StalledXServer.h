// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An X server that takes connections and never answers them, on loopback
// TCP (display 127.0.0.1:n, port 6000 + n, the first free n from 50): a
// client's XOpenDisplay waits in its set-up until the server closes, which
// makes every such open fail. For tests of what may wait behind another
// thread's connection set-up.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorin::testing {

class StalledXServer {
public:
    StalledXServer() {
        for (int n = 50; n < 100 && listener_ < 0; ++n) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(6000 + n));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::listen(fd, 4) == 0) {
                listener_ = fd;
                display_ = n;
            } else if (fd >= 0) {
                ::close(fd);
            }
        }
        if (listener_ >= 0) acceptor_ = std::thread([this] { accept(); });
    }
    ~StalledXServer() { close(); }
    StalledXServer(const StalledXServer&) = delete;
    StalledXServer& operator=(const StalledXServer&) = delete;

    bool listening() const { return listener_ >= 0; }
    std::string displayName() const { return "127.0.0.1:" + std::to_string(display_); }
    // Whether a client has connected and sent the start of its set-up.
    bool clientWaiting() const { return clientWaiting_.load(); }
    // Closes every connection: the clients' opens fail.
    void close() {
        stop_ = true;
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard lock(mutex_);
        for (int fd : clients_) ::close(fd);
        clients_.clear();
        if (listener_ >= 0) ::close(listener_);
        listener_ = -1;
    }

private:
    void accept() {
        std::vector<pollfd> watched;
        while (!stop_) {
            watched.assign(1, pollfd{listener_, POLLIN, 0});
            {
                std::lock_guard lock(mutex_);
                for (int fd : clients_) watched.push_back(pollfd{fd, POLLIN, 0});
            }
            if (::poll(watched.data(), watched.size(), 20) <= 0) continue;
            if (watched[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                std::lock_guard lock(mutex_);
                if (fd >= 0) clients_.push_back(fd);
            }
            for (std::size_t i = 1; i < watched.size(); ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP))) continue;
                char bytes[256];
                const ssize_t got = ::recv(watched[i].fd, bytes, sizeof bytes, MSG_DONTWAIT);
                if (got > 0) {
                    clientWaiting_ = true;
                } else if (got == 0) {  // the client gave up
                    std::lock_guard lock(mutex_);
                    std::erase(clients_, watched[i].fd);
                    ::close(watched[i].fd);
                }
            }
        }
    }

    int listener_ = -1;
    int display_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> clientWaiting_{false};
    std::mutex mutex_;
    std::vector<int> clients_;
    std::thread acceptor_;
};

}  // namespace velorin::testing
