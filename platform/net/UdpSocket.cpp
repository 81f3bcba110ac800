// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/UdpSocket.h"

#include <array>
#include <asio.hpp>
#include <mutex>

#include "platform/net/AsioAddress.h"

namespace velorin::net {

// Moves datagrams between a UDP socket driven on the loop's thread and handlers set from other
// threads. Receiving is a chain of single reads into one shared buffer and sender field; each
// datagram is copied out and passed to the delegate queue before the next read starts. Sends are
// posted to the loop, and their failures are reported there rather than on the delegate queue. The
// mutex guards just the two handlers, which are copied under it and called outside it. Pending
// operations keep the socket object alive, and bind comes first because it opens the socket.
struct UdpSocket::State {
    EventLoopRef loop;
    dispatch::QueueRef delegateQueue;
    asio::ip::udp::socket socket;
    std::array<uint8_t, 65536> buffer{};
    asio::ip::udp::endpoint sender;
    mutable std::mutex mutex;  // the handlers
    ReceiveHandler receiveHandler;
    SendFailureHandler sendFailureHandler;

    // The socket's initializer reads the loop member, so the loop must stay declared before the
    // socket.
    State(EventLoopRef l, dispatch::QueueRef q)
        : loop(std::move(l)), delegateQueue(std::move(q)), socket(loop->context()) {}
};

std::shared_ptr<UdpSocket> UdpSocket::create(EventLoopRef loop, dispatch::QueueRef delegateQueue) {
    return std::make_shared<UdpSocket>(std::move(loop), std::move(delegateQueue));
}

UdpSocket::UdpSocket(EventLoopRef loop, dispatch::QueueRef delegateQueue)
    : state_(std::make_unique<State>(std::move(loop), std::move(delegateQueue))) {}

UdpSocket::~UdpSocket() {
    std::error_code ignored;
    state_->socket.close(ignored);
}

std::error_code UdpSocket::bind(uint16_t port, const std::string& address) {
    std::error_code error;
    auto host = asio::ip::make_address_v4(address, error);
    if (error) return error;
    state_->socket.open(asio::ip::udp::v4(), error);
    if (error) return error;
    state_->socket.bind({host, port}, error);
    return error;
}

// The option needs an open socket, so this has to follow a successful bind; before that it returns
// an error.
std::error_code UdpSocket::enableBroadcast() {
    std::error_code error;
    state_->socket.set_option(asio::socket_base::broadcast(true), error);
    return error;
}

void UdpSocket::beginReceiving(ReceiveHandler handler) {
    {
        // The handler is stored before the first receive is posted, so the first datagram already
        // finds it.
        std::lock_guard lock(state_->mutex);
        state_->receiveHandler = std::move(handler);
    }
    state_->loop->post([self = shared_from_this()] { self->receiveNext(); });
}

void UdpSocket::receiveNext() {
    auto self = shared_from_this();
    state_->socket.async_receive_from(
        asio::buffer(state_->buffer), state_->sender, [self](const std::error_code& error, std::size_t size) {
            auto& state = *self->state_;
            // Closing ends the chain here, either through the aborted receive or, if a datagram
            // had already completed, through the is_open test. Other errors deliver nothing and
            // receive again.
            if (error == asio::error::operation_aborted || !state.socket.is_open()) return;
            if (!error) {
                // The copy is needed because the next receive overwrites the buffer and the
                // sender, possibly before the delegate queue gets to this datagram.
                std::vector<uint8_t> bytes(state.buffer.begin(), state.buffer.begin() + static_cast<long>(size));
                std::string host = hostText(state.sender.address());
                uint16_t port = state.sender.port();
                // Copying the handler lets it be replaced at any time; a datagram already queued
                // still goes to the handler it was queued with.
                ReceiveHandler handler;
                {
                    std::lock_guard lock(state.mutex);
                    handler = state.receiveHandler;
                }
                if (handler) {
                    state.delegateQueue->async([handler, host = std::move(host), port, bytes = std::move(bytes)]() mutable {
                        handler(host, port, std::move(bytes));
                    });
                }
            }
            self->receiveNext();
        });
}

void UdpSocket::send(std::vector<uint8_t> bytes, const std::string& host, uint16_t port, long tag) {
    auto self = shared_from_this();
    state_->loop->post([self, bytes = std::move(bytes), host, port, tag]() mutable {
        // Shared by both ways to fail, a host text that does not parse and a send that completes
        // with an error. Each reports the caller's tag, and success is not reported.
        auto fail = [self, tag](const std::string& why) {
            SendFailureHandler handler;
            {
                std::lock_guard lock(self->state_->mutex);
                handler = self->state_->sendFailureHandler;
            }
            // Called after the lock is released, so the handler may itself call
            // setSendFailureHandler without deadlocking.
            if (handler) handler(tag, why);
        };
        std::error_code error;
        auto address = asio::ip::make_address_v4(host, error);
        if (error) return fail("not an IPv4 address: " + host);
        // Asio does not copy the bytes, so the completion handler shares ownership of them until
        // the send is over.
        auto data = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        self->state_->socket.async_send_to(asio::buffer(*data), asio::ip::udp::endpoint(address, port),
                                           [self, data, fail](const std::error_code& sent, std::size_t) {
                                               if (sent) fail(sent.message());
                                           });
    });
}

void UdpSocket::setSendFailureHandler(SendFailureHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->sendFailureHandler = std::move(handler);
}

// Useful after binding port 0, to learn the port the system picked; an error such as a closed
// socket gives 0.
uint16_t UdpSocket::localPort() const {
    std::error_code error;
    auto endpoint = state_->socket.local_endpoint(error);
    return error ? 0 : endpoint.port();
}

void UdpSocket::close() {
    auto self = shared_from_this();
    // Closing on the loop's thread keeps it from running alongside a receive or send being started
    // there.
    state_->loop->post([self] {
        std::error_code ignored;
        self->state_->socket.close(ignored);
    });
}

}  // namespace velorin::net
