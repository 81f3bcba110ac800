// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for tests: records every request and
// answers each with a fixed status and body, or with the answer set for its
// path (pages, redirections). Each connection is served on a thread of its
// own, so a client's idle spare connection holds up no other.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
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
    // sin_port is still zero from the initialiser, so the kernel picks a free port here; tests
    // running side by side don't collide on a fixed number.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd, 16);
    socklen_t len = sizeof addr;
    // Reads back the address the kernel settled on, the one place the chosen port can be learnt.
    // It comes in network byte order, hence ntohs.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// One thread accepts connections and starts a worker for each; a worker reads one request, answers
// it, records it and ends. mutex_ guards the records, the answers and the worker list, which test
// code and workers share. status_ and body_ don't change after construction, so workers read them
// without the lock.
class LoopbackHttpServer {
public:
    struct Captured {
        std::string method, target, headers, body;
    };

    explicit LoopbackHttpServer(int status = 204, std::string body = {}) : status_(status), body_(std::move(body)) {
        fd_ = listenOnLoopback(port_);
        // Started last, since serve() polls fd_ at once.
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        stop_ = true;
        // Joining the accept thread first means no worker can be added to workers_ afterwards and
        // fd_ is no longer in use when it is closed.
        thread_.join();
        close(fd_);
        // The workers are joined outside the lock: one that is finishing its request needs mutex_
        // to record it, and would deadlock against a destructor holding it.
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            workers.swap(workers_);
        }
        for (auto& worker : workers) worker.join();
    }

    // What one path (the target without its query) is answered with; other
    // paths get the server's fixed answer. `headers` are "Name: value\r\n" lines.
    struct Answer {
        int status = 200;
        std::string body;
        std::string headers;
        // How long the answer waits, as one from far away would.
        std::chrono::milliseconds delay{0};
    };
    static Answer page(std::string html) {
        return {200, std::move(html), "Content-Type: text/html; charset=utf-8\r\n"};
    }
    static Answer redirect(const std::string& location) { return {302, {}, "Location: " + location + "\r\n"}; }
    // Replaces an earlier answer for the same path. A request that has already looked up its
    // answer keeps its own copy.
    void setAnswer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }
    // How many requests asked for `path`.
    std::size_t requestsFor(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& r : requests_)
            if (r.target.substr(0, r.target.find('?')) == path) ++n;
        return n;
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

    // Counts all requests since the server was made, not just those after the call; false when the
    // timeout passes first.
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ again even when nobody connects.
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] {
                handle(client);
                close(client);
            });
        }
    }

    // Reads until the head and the announced body are in, then replies. A connection that closes,
    // fails or idles too long before that is dropped without an answer or a record.
    void handle(int client) {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd = std::string::npos;
        std::size_t wanted = 0;
        for (int waited = 0;;) {
            pollfd p{client, POLLIN, 0};
            const int ready = poll(&p, 1, 20);
            if (ready < 0 || stop_) return;
            if (ready == 0) {
                // Adds up the idle polls over the whole request and isn't reset when data arrives:
                // 100 empty polls of 20 ms end it.
                if ((waited += 20) >= 2000) return;
                continue;
            }
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
            if (headerEnd == std::string::npos) {
                headerEnd = data.find("\r\n\r\n");
                if (headerEnd == std::string::npos) continue;
                auto at = data.find("Content-Length:");
                // 15 is the length of "Content-Length:"; strtoul skips the space after it. Without
                // the field `wanted` stays 0 and the request ends with its head.
                if (at != std::string::npos && at < headerEnd) wanted = std::strtoul(data.c_str() + at + 15, nullptr, 10);
            }
            // The 4 is the blank line's "\r\n\r\n": with headerEnd 50 and a 10-byte body, reading
            // stops at 64 bytes.
            if (data.size() >= headerEnd + 4 + wanted) break;
        }
        Captured c;
        auto lineEnd = data.find("\r\n");
        std::string line = data.substr(0, lineEnd);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters
        // from 4: "/a?x=1".
        auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        c.method = line.substr(0, sp1);
        c.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        c.headers = data.substr(lineEnd + 2, headerEnd - lineEnd - 2);
        c.body = data.substr(headerEnd + 4, wanted);
        std::string extra;
        Answer answer{status_, body_, {}};
        {
            std::lock_guard lock(mutex_);
            extra = extraHeaders_;
            if (auto it = answers_.find(c.target.substr(0, c.target.find('?'))); it != answers_.end()) answer = it->second;
        }
        // Sleeps on its own copy with the lock released, so other connections go on being served;
        // the destructor waits for the sleep to end.
        if (answer.delay.count() > 0) std::this_thread::sleep_for(answer.delay);
        // A 204 reply carries no body, so one that was set is left out and the length sent is 0.
        const bool empty = answer.status == 204;
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " Status\r\nContent-Length: " +
                            std::to_string(empty ? 0 : answer.body.size()) + "\r\n" + answer.headers + extra +
                            "Connection: close\r\n\r\n" + (empty ? std::string() : answer.body);
        (void)!write(client, reply.data(), reply.size());
        // Recorded only after the write, so a client may hold its answer before requests() shows
        // the request; waitForRequests bridges that gap.
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(c));
        arrived_.notify_all();
    }

    int status_;
    std::string body_;
    int fd_ = -1;
    int port_ = 0;
    // Polled by the accept thread and by each worker while it reads, without the lock.
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Captured> requests_;
    std::string extraHeaders_;
    std::map<std::string, Answer> answers_;
    // Finished threads stay here until the destructor joins them.
    std::vector<std::thread> workers_;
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
    // With no listen() before the close, a connection attempt to this port is refused rather than
    // left waiting.
    close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace velorin::test
