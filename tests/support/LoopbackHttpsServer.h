// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny HTTPS server on 127.0.0.1 for tests, with a throwaway self-signed
// certificate made in memory. It answers every request with a fixed status
// and body. Users link OpenSSL's libssl and libcrypto.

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

#include <atomic>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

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
        while (data.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        std::string reply = "HTTP/1.1 " + std::to_string(status_) + " Status\r\nContent-Length: " +
                            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
        ++answered_;
    }

    int status_;
    std::string body_;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx_{nullptr, SSL_CTX_free};
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace velorin::test
