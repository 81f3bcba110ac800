// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Messages of a named local service: a 32-bit id and an ordered list of
// components, each a block of bytes or a descriptor ("port").
//
// On the stream every message is: u32 body length, then the body: u32 id,
// u32 component count, per component u32 kind (0 bytes, 1 descriptor) and
// u32 size (0 for a descriptor), then the bytes of the byte components in
// order. Numbers are in host byte order. The descriptors travel as SCM_RIGHTS
// with the message's first bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmio/Connection.h"

namespace velorin::machport {

using cmio::UniqueFd;

constexpr uint32_t kMaxComponents = 16;
constexpr std::size_t kHeaderSize = 4;

enum class ComponentKind : uint32_t { bytes = 0, port = 1 };

// A component to send: a view of bytes the caller keeps alive, or a
// descriptor the caller keeps owning.
struct Component {
    ComponentKind kind = ComponentKind::bytes;
    const void* data = nullptr;
    std::size_t size = 0;
    int fd = -1;

    static Component bytes(const void* data, std::size_t size) { return {ComponentKind::bytes, data, size, -1}; }
    template <typename T>
    static Component value(const T& v) { return bytes(&v, sizeof v); }
    static Component port(int fd) { return {ComponentKind::port, nullptr, 0, fd}; }
};

struct ReceivedComponent {
    ComponentKind kind = ComponentKind::bytes;
    std::vector<uint8_t> bytes;
    UniqueFd fd;
};

struct ReceivedMessage {
    uint32_t id = 0;
    std::vector<ReceivedComponent> components;
};

// Reads messages from a stream piece by piece, never past the current message,
// so the descriptors of one message are never taken with another's bytes.
// A body above the limit, more than kMaxComponents components, sizes that do
// not add up or descriptors that do not match the descriptor components fail
// the reader for good (the stream cannot be trusted after that).
class MessageReader {
public:
    explicit MessageReader(std::size_t maxBody) : maxBody_(maxBody) {}

    enum class Status { message, incomplete, closed, bad };
    // Reads what the socket has (non-blocking descriptor) or blocks on it
    // (blocking one) until a message is whole, the peer closes or data is
    // missing. On `message`, `out` holds it.
    Status read(int fd, ReceivedMessage& out);
    const std::string& error() const { return error_; }

private:
    Status fail(std::string why);
    Status parse(ReceivedMessage& out);

    std::size_t maxBody_;
    std::vector<uint8_t> buffer_;
    std::size_t wanted_ = kHeaderSize;
    bool haveHeader_ = false;
    std::vector<UniqueFd> fds_;
    std::string error_;
    bool failed_ = false;
};

// Sends one whole message on a non-blocking stream socket, waiting for room
// until `timeoutMs` has passed. False when the peer is gone or the time ran
// out; after a partial send the stream is unusable and must be closed.
bool sendMessage(int fd, uint32_t id, const std::vector<Component>& components, int timeoutMs);

}  // namespace velorin::machport
