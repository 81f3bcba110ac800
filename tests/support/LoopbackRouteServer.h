// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An HTTP/1.1 server on 127.0.0.1 for tests that answers by path: an answer
// set for the request's whole target (path and query) wins, else the one for
// its path (the target without its query); unknown paths get 404. Every connection is served on a thread of its
// own, so slow answers overlap. An answer may hold back its body for a while
// and send it in chunks with pauses, with or without a Content-Length.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"

namespace velorin::test {

// Accepts connections on one thread and hands each to its own handler thread, which reads a single
// request, looks up the answer, records the request and writes the response before the connection
// is closed. One mutex guards the answers, the recorded requests, the finished count and the list
// of handler threads, so tests may set answers and query results while handlers run. A request is
// recorded before its answer's delay begins, so waiting for requests can end while the response is
// still held back. Destruction stops the accept thread first and then waits for the handlers.
class LoopbackRouteServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        // Wait before the status line goes out.
        std::chrono::milliseconds delay{0};
        // Send the body in this many pieces, `pause` apart (1: all at once).
        int pieces = 1;
        std::chrono::milliseconds pause{0};
        // Announce the body's length; false sends it chunked (no size known).
        bool sendLength = true;
    };

    struct Captured {
        std::string method, target, path, headers;
    };

    LoopbackRouteServer() {
        fd_ = listenOnLoopback(port_);
        // Started in the body, not the initialiser list, so that every member serve() uses,
        // including those declared after thread_, already exists, and fd_ is open for polling.
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackRouteServer() {
        stop_ = true;
        // Once the accept thread is joined nothing can add to clients_, so the swap below collects
        // every handler.
        thread_.join();
        std::vector<std::thread> clients;
        {
            std::lock_guard lock(mutex_);
            clients.swap(clients_);
        }
        // Joined without holding mutex_, because a handler takes that mutex to look up its answer
        // and to count itself finished.
        for (auto& client : clients) client.join();
        close(fd_);
    }

    // Replaces an answer set earlier for the same key. A handler that has already looked up its
    // answer works on its own copy and is not affected.
    void answer(const std::string& path, Answer answer) {
        std::lock_guard lock(mutex_);
        answers_[path] = std::move(answer);
    }

    int port() const { return port_; }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return baseUrl() + path; }

    std::vector<Captured> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::size_t count(const std::string& path) const {
        std::lock_guard lock(mutex_);
        std::size_t n = 0;
        // Compares the path without its query, so requests for /a?x=1 and /a?x=2 both count
        // towards /a.
        for (const auto& r : requests_) n += r.path == path;
        return n;
    }

    // Answers sent to their end.
    std::size_t answered() const {
        std::lock_guard lock(mutex_);
        return answered_;
    }

    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        // The predicate is checked before waiting and after each wake-up, so requests that came
        // earlier count too; false means the timeout passed with fewer than n.
        return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit makes the loop look at stop_ regularly even when no client connects.
            if (poll(&p, 1, 20) <= 0) continue;
            int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::lock_guard lock(mutex_);
            clients_.emplace_back([this, client] {
                handle(client);
                close(client);
            });
        }
    }

    void send(int client, const std::string& data) {
        std::size_t done = 0;
        while (done < data.size()) {
            // The kernel may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // client that hung up into an error return instead of a SIGPIPE that would end the
            // test process.
            const ssize_t n = ::send(client, data.data() + done, data.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void handle(int client) {
        std::string data;
        char buffer[4096];
        // The header block may arrive in several reads; each wait is limited to 5 seconds, and a
        // silent or closed client ends the handler with nothing recorded.
        while (data.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0) return;
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        Captured c;
        const auto lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        c.method = line.substr(0, sp1);
        // For "GET /a?b=1 HTTP/1.1" the text between the first and last space gives the target
        // /a?b=1, and the path becomes /a.
        c.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        c.path = c.target.substr(0, c.target.find('?'));
        c.headers = data.substr(lineEnd + 2, data.find("\r\n\r\n") - lineEnd - 2);
        Answer a{404, "not found", "text/plain"};
        {
            std::lock_guard lock(mutex_);
            // The answer is copied so that the lock can be released before the sleeps and sends
            // below; other handlers then proceed meanwhile.
            if (auto it = answers_.find(c.target); it != answers_.end()) a = it->second;
            else if (auto at = answers_.find(c.path); at != answers_.end()) a = at->second;
            requests_.push_back(c);
            arrived_.notify_all();
        }
        std::this_thread::sleep_for(a.delay);
        std::string head = "HTTP/1.1 " + std::to_string(a.status) + " Status\r\nContent-Type: " + a.contentType + "\r\n";
        head += a.sendLength ? "Content-Length: " + std::to_string(a.body.size()) + "\r\n"
                             : std::string("Transfer-Encoding: chunked\r\n");
        send(client, head + "Connection: close\r\n\r\n");
        const int pieces = std::max(1, a.pieces);
        // Rounds up so that no bytes are left over: 10 bytes in 4 pieces give a step of 3 and
        // pieces of 3, 3, 3 and 1. Short bodies may need fewer pieces, as 5 bytes in 4 give 2, 2
        // and 1.
        const std::size_t step = (a.body.size() + pieces - 1) / pieces;
        for (std::size_t at = 0; at < a.body.size() && !stop_; at += step) {
            if (at > 0) std::this_thread::sleep_for(a.pause);
            const std::string piece = a.body.substr(at, step);
            if (a.sendLength) {
                send(client, piece);
            } else {
                char size[32];
                // A chunk starts with its size in hexadecimal, so 26 bytes are announced as 1a.
                std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
                send(client, size + piece + "\r\n");
            }
        }
        // The zero-sized chunk marks the end of a chunked body, and is needed for an empty body
        // too.
        if (!a.sendLength) send(client, "0\r\n\r\n");
        std::lock_guard lock(mutex_);
        ++answered_;
        arrived_.notify_all();
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::thread> clients_;
    std::map<std::string, Answer> answers_;
    std::vector<Captured> requests_;
    std::size_t answered_ = 0;
};

}  // namespace velorin::test
