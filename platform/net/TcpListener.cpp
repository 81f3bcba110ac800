// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/TcpListener.h"

#include "platform/log/Log.h"
#include "platform/net/TcpConnectionState.h"

namespace velorin::net {

// Accepts TCP connections on the loop's thread and also makes outgoing ones by a blocking connect
// on the caller's thread. A listener is used in the order listen, then beginAccepting: each
// completed accept wraps its socket in a TcpConnection, hands it to the handler and asks for the
// next one. The pending accept holds a reference to the listener, so the chain keeps it alive
// until close ends it. New connections are not yet reading; whoever receives one has to call
// start.
struct TcpListener::State {
    EventLoopRef loop;
    asio::ip::tcp::acceptor acceptor;
    AcceptHandler handler;
    // The loop is declared before the acceptor because the acceptor is built from its context;
    // destruction then runs in reverse, acceptor first.
    explicit State(EventLoopRef l) : loop(std::move(l)), acceptor(loop->context()) {}
};

std::shared_ptr<TcpListener> TcpListener::create(EventLoopRef loop) { return std::make_shared<TcpListener>(std::move(loop)); }

TcpListener::TcpListener(EventLoopRef loop) : state_(std::make_unique<State>(std::move(loop))) {}

TcpListener::~TcpListener() {
    std::error_code ignored;
    state_->acceptor.close(ignored);
}

std::error_code TcpListener::listen(const std::string& address, uint16_t port) {
    std::error_code error;
    auto host = asio::ip::make_address_v4(address, error);
    if (error) return error;
    auto& acceptor = state_->acceptor;
    acceptor.open(asio::ip::tcp::v4(), error);
    // Each step runs only if the ones before it succeeded, so the first failure is the one
    // reported. The reuse option has to be set before bind to have an effect on it.
    if (!error) acceptor.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor.bind({host, port}, error);
    if (!error) acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        // Closing uses its own error variable to keep the cause for the caller, and leaves the
        // acceptor closed so that listen can be tried again.
        std::error_code ignored;
        acceptor.close(ignored);
    }
    return error;
}

void TcpListener::beginAccepting(AcceptHandler handler) {
    auto self = shared_from_this();
    state_->loop->post([self, handler = std::move(handler)]() mutable {
        self->state_->handler = std::move(handler);
        self->acceptNext();
    });
}

void TcpListener::acceptNext() {
    auto self = shared_from_this();
    state_->acceptor.async_accept([self](const std::error_code& error, asio::ip::tcp::socket socket) {
        auto& state = *self->state_;
        // The is_open test also catches an accept that had completed before close ran but whose
        // completion came after it.
        if (error == asio::error::operation_aborted || !state.acceptor.is_open()) return;
        if (!error) {
            std::error_code ignored;
            socket.set_option(asio::ip::tcp::no_delay(true), ignored);
            auto connection = std::make_shared<TcpConnection>(
                std::make_unique<TcpConnection::State>(state.loop, std::move(socket)));
            if (state.handler) state.handler(std::move(connection));
        } else {
            log::error("accept failed: " + error.message());
        }
        // A failed accept is logged and does not end the chain; only closing does.
        self->acceptNext();
    });
}

// After listening on port 0 this gives the port the system picked; without an open socket it gives
// 0.
uint16_t TcpListener::localPort() const {
    std::error_code error;
    auto endpoint = state_->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void TcpListener::close() {
    auto self = shared_from_this();
    state_->loop->post([self] {
        std::error_code ignored;
        self->state_->acceptor.close(ignored);
    });
}

TcpConnectionRef connectTcp(EventLoopRef loop, const std::string& host, uint16_t port, const std::string& localAddress) {
    std::error_code error;
    auto remote = asio::ip::make_address_v4(host, error);
    if (error) return nullptr;
    asio::ip::tcp::socket socket(loop->context());
    socket.open(asio::ip::tcp::v4(), error);
    if (!error && !localAddress.empty()) {
        auto local = asio::ip::make_address_v4(localAddress, error);
        // Local port 0 lets the system choose the outgoing port, so only the address is fixed. A
        // bad local address leaves the error set, which skips the connect and gives nullptr.
        if (!error) socket.bind({local, 0}, error);
    }
    if (!error) socket.connect({remote, port}, error);
    if (error) return nullptr;
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    return std::make_shared<TcpConnection>(std::make_unique<TcpConnection::State>(loop, std::move(socket)));
}

}  // namespace velorin::net
