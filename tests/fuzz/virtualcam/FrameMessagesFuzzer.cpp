// SPDX-License-Identifier: GPL-3.0-or-later
// The plug-in's side of the frame feed on arbitrary bytes: the message reader
// on a real stream socket, fed in chunks whose sizes come from the input, with
// an optional shared-memory surface (of a size and sealing from the input)
// passed along as a descriptor; every message it accepts goes through the
// frame check, and every byte of an accepted frame's planes is read.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/machport/Message.h"
#include "virtualcam-plugin/VirtualCamFrame.h"

namespace {

// The reader's limit here is smaller than the plug-in's so that every run stays
// quick; the bound is checked the same way.
constexpr std::size_t kMaxBody = 1 << 16;

int surface(std::size_t size, bool sealed) {
    const int fd = memfd_create("fuzz-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return -1;
    if (ftruncate(fd, static_cast<off_t>(size)) != 0 ||
        (sealed && fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool sendChunk(int fd, const uint8_t* data, std::size_t size, const int* fds, std::size_t fdCount) {
    iovec iov{const_cast<uint8_t*>(data), size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    if (fdCount) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
        cmsghdr* cm = CMSG_FIRSTHDR(&msg);
        cm->cmsg_level = SOL_SOCKET;
        cm->cmsg_type = SCM_RIGHTS;
        cm->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
        std::memcpy(CMSG_DATA(cm), fds, sizeof(int) * fdCount);
    }
    return sendmsg(fd, &msg, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// Reads every byte the frame says it has.
unsigned touch(const velorin::VirtualCamFrame& frame) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < frame.planeCount; ++i)
        for (int row = 0; row < frame.rows(i); ++row) {
            const uint8_t* p = frame.planes[i] + static_cast<std::size_t>(row) * frame.bytesPerRow[i];
            for (std::size_t x = 0; x < frame.rowBytes(i); ++x) sum += p[x];
        }
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // byte 0: chunk size and how many surfaces ride along; bytes 1-2: their size.
    if (size < 3) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::size_t surfaces = (data[0] >> 6) % 3;
    const bool sealed = (data[0] & 0x20) == 0;
    const std::size_t surfaceSize = (std::size_t(data[1]) << 8 | data[2]) * 4;
    data += 3;
    size -= 3;

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
    int fds[2] = {-1, -1};
    std::size_t fdCount = 0;
    for (std::size_t i = 0; i < surfaces; ++i)
        if ((fds[fdCount] = surface(surfaceSize, sealed)) >= 0) ++fdCount;
    // All of the input is written before anything is read, so the writing end
    // never waits: many one-byte chunks can fill the socket's buffer, and the
    // input then ends where the buffer did.
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    bool sent = true;
    for (std::size_t at = 0; at < size && sent; at += chunk) {
        sent = sendChunk(pair[0], data + at, std::min(chunk, size - at), fds, at == 0 ? fdCount : 0);
    }
    for (std::size_t i = 0; i < fdCount; ++i) close(fds[i]);
    shutdown(pair[0], SHUT_WR);

    velorin::machport::MessageReader reader(kMaxBody);
    for (;;) {
        velorin::machport::ReceivedMessage message;
        if (reader.read(pair[1], message) != velorin::machport::MessageReader::Status::message) break;
        std::string why;
        if (auto frame = velorin::VirtualCamFrame::read(std::move(message), why)) {
            volatile unsigned sink = touch(*frame);
            (void)sink;
        } else if (why.empty()) {
            __builtin_trap();  // a refusal always says why
        }
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
