// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: records every request and
// answers each with a fixed status and body.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velorin::test {

// A socket listening on 127.0.0.1 at a free port, which goes to `port`.
inline int listenOnLoopback(int& port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 16);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

class LoopbackHttpServer {
public:
    struct Captured {
        std::string method, target, headers, body;
    };

    explicit LoopbackHttpServer(int status = 204, std::string body = {}) : status_(status), body_(std::move(body)) {
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    // Header lines ("Name: value\r\n" each) added to every later answer.
    void setExtraHeaders(std::string lines) {
        std::lock_guard lock(mutex_);
        extraHeaders_ = std::move(lines);
    }

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<Captured> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            handle(client);
            close(client);
        }
    }

    void handle(int client) {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t wanted = 0;
        while (true) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) return;
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd == std::string::npos) continue;
                auto at = data.find("Content-Length:");
                if (at != std::string::npos && at < headerEnd) wanted = std::strtoul(data.c_str() + at + 15, nullptr, 10);
            }
            if (data.size() >= headerEnd + 4 + wanted) break;
        }
        Captured c;
        auto lineEnd = data.find("\r\n");
        std::string line = data.substr(0, lineEnd);
        auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        c.method = line.substr(0, sp1);
        c.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        c.headers = data.substr(lineEnd + 2, headerEnd - lineEnd - 2);
        c.body = data.substr(headerEnd + 4, wanted);
        std::string extra;
        {
            std::lock_guard lock(mutex_);
            extra = extraHeaders_;
        }
        std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Length: " +
                            std::to_string(status_ == 204 ? 0 : body_.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" +
                            (status_ == 204 ? std::string() : body_);
        (void)!write(client, reply.data(), reply.size());
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(c));
        arrived_.notify_all();
    }

    int status_;
    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Captured> requests_;
    std::string extraHeaders_;
};

// A port on 127.0.0.1 that nothing listens on (bound, never listened, closed).
inline int closedLoopbackPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace velorin::test
