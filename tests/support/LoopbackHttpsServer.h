// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny HTTPS server on 127.0.0.1 for tests, with a throwaway self-signed
// certificate made in memory. It records each request's line and header
// fields and answers every request with the status, body and extra header
// lines set last. Users link OpenSSL's libssl and libcrypto.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LoopbackHttpServer.h"

namespace velorin::test {

// A self-signed certificate for one subject-alternative name such as
// "IP:127.0.0.1" or "DNS:localhost"; it is its own certificate authority.
class SelfSignedCertificate {
public:
    explicit SelfSignedCertificate(const std::string& altName) {
        key_.reset(EVP_EC_gen("P-256"));
        cert_.reset(X509_new());
        if (!key_ || !cert_) throw std::runtime_error("cannot make a key");
        X509* x = cert_.get();
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), -60);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, key_.get());
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("velorin test"), -1,
                                   -1, 0);
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        for (auto [nid, value] : {std::pair{NID_subject_alt_name, altName}, std::pair{NID_basic_constraints, std::string("critical,CA:TRUE")}}) {
            X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
            if (!ext) throw std::runtime_error("bad certificate extension");
            X509_add_ext(x, ext, -1);
            X509_EXTENSION_free(ext);
        }
        if (X509_sign(x, key_.get(), EVP_sha256()) == 0) throw std::runtime_error("cannot sign");
    }

    // Writes the certificate as PEM (the trust file for a client).
    void writePem(const std::string& path) const {
        std::unique_ptr<FILE, decltype(&fclose)> f(fopen(path.c_str(), "w"), fclose);
        if (!f || PEM_write_X509(f.get(), cert_.get()) != 1) throw std::runtime_error("cannot write " + path);
    }

    X509* certificate() const { return cert_.get(); }
    EVP_PKEY* key() const { return key_.get(); }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> cert_{nullptr, X509_free};
};

class LoopbackHttpsServer {
public:
    // Method, target and header lines of a request (no body is read).
    using Captured = LoopbackHttpServer::Captured;

    LoopbackHttpsServer(const SelfSignedCertificate& certificate, int status, std::string body)
        : status_(status), body_(std::move(body)) {
        // A client that refuses the certificate hangs up mid-handshake: a
        // write to it must fail, not end the process.
        signal(SIGPIPE, SIG_IGN);
        ctx_.reset(SSL_CTX_new(TLS_server_method()));
        if (!ctx_ || SSL_CTX_use_certificate(ctx_.get(), certificate.certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(ctx_.get(), certificate.key()) != 1) {
            throw std::runtime_error("cannot set up TLS");
        }
        fd_ = listenOnLoopback(port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackHttpsServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    int port() const { return port_; }
    std::string baseUrl(const std::string& host = "127.0.0.1") const {
        return "https://" + host + ":" + std::to_string(port_);
    }
    // Requests answered after a completed handshake.
    int answered() const { return answered_; }

    // The answer to every later request; `extraHeaders` are whole header
    // lines ("Location: ...\r\n").
    void setAnswer(int status, std::string body, std::string extraHeaders = {}) {
        std::lock_guard lock(mutex_);
        status_ = status;
        body_ = std::move(body);
        extraHeaders_ = std::move(extraHeaders);
    }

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
            timeval limit{2, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            SSL* ssl = SSL_new(ctx_.get());
            SSL_set_fd(ssl, client);
            if (SSL_accept(ssl) == 1) answer(ssl);
            SSL_free(ssl);
            ERR_clear_error();
            close(client);
        }
    }

    void answer(SSL* ssl) {
        std::string data;
        char buffer[4096];
        std::size_t headerEnd;
        while ((headerEnd = data.find("\r\n\r\n")) == std::string::npos) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        Captured c;
        const auto lineEnd = data.find("\r\n");
        const std::string line = data.substr(0, lineEnd);
        const auto sp1 = line.find(' '), sp2 = line.rfind(' ');
        c.method = line.substr(0, sp1);
        c.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        c.headers = data.substr(lineEnd + 2, headerEnd > lineEnd + 2 ? headerEnd - lineEnd - 2 : 0);
        std::string reply;
        {
            std::lock_guard lock(mutex_);
            reply = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Length: " +
                    std::to_string(body_.size()) + "\r\n" + extraHeaders_ + "Connection: close\r\n\r\n" + body_;
            requests_.push_back(std::move(c));
            arrived_.notify_all();
        }
        // Large bodies go out in pieces, as far as the client reads them.
        for (std::size_t sent = 0; sent < reply.size();) {
            const int n = SSL_write(ssl, reply.data() + sent, static_cast<int>(std::min<std::size_t>(reply.size() - sent, 1 << 16)));
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        SSL_shutdown(ssl);
        ++answered_;
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<Captured> requests_;
    int status_;
    std::string body_;
    std::string extraHeaders_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, SSL_CTX_free};
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace velorin::test
