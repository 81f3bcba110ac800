// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/V4L2Io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

namespace velorin::avfoundation {
namespace {

// Carries out V4L2Io's calls on a real device node through the matching system calls. openNode
// opens the descriptor and hands it to a NodeIo, which owns it and closes it when destroyed. Calls
// interrupted by a signal are repeated, so callers do not see EINTR from ioctl or waitReadable.
class NodeIo final : public V4L2Io {
public:
    explicit NodeIo(int fd) : fd_(fd) {}
    ~NodeIo() override { ::close(fd_); }

    int ioctl(unsigned long request, void* argument) override {
        int rc;
        do rc = ::ioctl(fd_, request, argument);
        while (rc < 0 && errno == EINTR);
        return rc;
    }
    void* map(std::size_t length, int64_t offset) override {
        void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(offset));
        return p == MAP_FAILED ? nullptr : p;
    }
    void unmap(void* address, std::size_t length) override { ::munmap(address, length); }
    int waitReadable(int timeoutMs) override {
        pollfd p{fd_, POLLIN, 0};
        int rc;
        do rc = ::poll(&p, 1, timeoutMs);
        while (rc < 0 && errno == EINTR);
        // poll itself succeeds when the device reports an error, so errno is set by hand. With
        // POLLIN also set, the waiting frame is reported first.
        if (rc > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) {
            errno = ENODEV;
            return -1;
        }
        return rc;
    }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<V4L2Io> V4L2Io::openNode(const std::string& path) {
    // O_NONBLOCK makes a dequeue with no frame ready fail with EAGAIN instead of blocking.
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<NodeIo>(fd);
}

}  // namespace velorin::avfoundation
