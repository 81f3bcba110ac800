// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/net/TcpConnection.h"

#include "platform/net/AsioAddress.h"
#include "platform/net/TcpConnectionState.h"

namespace velorin::net {

// Runs a connected socket on the loop's thread, where the read chain, the write chain and the
// closing steps take turns without a lock of their own. Only the write queue is shared with
// calling threads, under its mutex. Each pending operation holds a shared_ptr to the connection,
// so it must be owned by one before start, write or close is called. Reading begins with start,
// and errors, a refusing consumer and close all end in finish.
TcpConnection::TcpConnection(std::unique_ptr<State> state) : state_(std::move(state)) {
    std::error_code error;
    auto remote = state_->socket.remote_endpoint(error);
    if (!error) {
        state_->peerHost = hostText(remote.address());
        state_->peerPort = remote.port();
    }
}

TcpConnection::~TcpConnection() {
    std::error_code ignored;
    state_->socket.close(ignored);
}

void TcpConnection::start(Consumer consumer, CloseHandler onClose) {
    auto self = shared_from_this();
    state_->loop->post([self, consumer = std::move(consumer), onClose = std::move(onClose)]() mutable {
        auto& state = *self->state_;
        if (state.started) return;
        state.started = true;
        state.consumer = std::move(consumer);
        state.onClose = std::move(onClose);
        // A close that ran before start had no handler to tell, so the notice is delivered now
        // instead of a read being started.
        if (state.closed) {
            self->finish();
            return;
        }
        self->readNext();
    });
}

void TcpConnection::readNext() {
    auto self = shared_from_this();
    state_->socket.async_read_some(asio::buffer(state_->buffer), [self](const std::error_code& error, std::size_t size) {
        auto& state = *self->state_;
        // A read may have succeeded just before finish ran; the closed test keeps its completion
        // from calling the consumer that finish has cleared.
        if (error || state.closed) return self->finish();
        if (!state.consumer(std::span<uint8_t>(state.buffer.data(), size))) return self->finish();
        // The next read starts only after the consumer returns, because the span points into the
        // one buffer that every read reuses.
        self->readNext();
    });
}

void TcpConnection::write(std::vector<uint8_t> bytes) {
    if (state_->closed) return;
    {
        std::lock_guard lock(state_->writeMutex);
        state_->writes.push_back(std::move(bytes));
        // A running chain picks up the new bytes itself; a second chain would interleave two
        // async_write calls on the stream.
        if (state_->writing) return;
        state_->writing = true;
    }
    auto self = shared_from_this();
    state_->loop->post([self] { self->writeNext(); });
}

void TcpConnection::writeNext() {
    std::vector<uint8_t>* front = nullptr;
    {
        std::lock_guard lock(state_->writeMutex);
        if (state_->writes.empty() || state_->closed) {
            state_->writing = false;
            return;
        }
        // Appending to a deque keeps references to its elements valid, so other threads can queue
        // more while this buffer is sent unlocked. It is popped only in the completion.
        front = &state_->writes.front();
    }
    auto self = shared_from_this();
    asio::async_write(state_->socket, asio::buffer(*front), [self](const std::error_code& error, std::size_t) {
        {
            std::lock_guard lock(self->state_->writeMutex);
            if (!self->state_->writes.empty()) self->state_->writes.pop_front();
        }
        if (error) return self->finish();
        self->writeNext();
    });
}

void TcpConnection::close() {
    auto self = shared_from_this();
    state_->loop->post([self] { self->finish(); });
}

// On the network thread. The first call closes the socket and tells the owner.
void TcpConnection::finish() {
    auto& state = *state_;
    // A repeated call goes on only if a close handler is still waiting, which is the case when
    // start follows an early close.
    if (state.closed.exchange(true)) {
        if (!state.started || !state.onClose) return;
    }
    std::error_code ignored;
    state.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    state.socket.close(ignored);
    if (state.started && state.onClose) {
        // Moved out and cleared before the call, so a later finish finds no handler; dropping both
        // callbacks also releases whatever they captured, perhaps this connection.
        auto handler = std::move(state.onClose);
        state.onClose = nullptr;
        state.consumer = nullptr;
        handler();
    }
}

const std::string& TcpConnection::peerHost() const { return state_->peerHost; }
uint16_t TcpConnection::peerPort() const { return state_->peerPort; }
bool TcpConnection::isClosed() const { return state_->closed; }

}  // namespace velorin::net
