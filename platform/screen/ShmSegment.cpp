// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/ShmSegment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace velorin::screen {

ShmSegment::ShmSegment(XConnectionRef connection) : connection_(std::move(connection)) {}

ShmSegment::~ShmSegment() { release(); }

void ShmSegment::release() {
    // A server that went away has let go of the segment itself.
    if (attached_ && !connection_->isLost()) {
        XShmDetach(connection_->display(), &info_);
        XSync(connection_->display(), False);
    }
    attached_ = false;
    if (mapped_) shmdt(info_.shmaddr);
    mapped_ = false;
    info_.shmaddr = nullptr;
}

bool ShmSegment::attach(std::size_t size) {
    if (attached_ || mapped_ || size == 0) return false;
    info_.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (info_.shmid < 0) return false;
    void* address = shmat(info_.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes when both sides detach,
    // even if this process dies.
    shmctl(info_.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return false;
    info_.shmaddr = static_cast<char*>(address);
    mapped_ = true;
    info_.readOnly = False;
    ::Display* d = connection_->display();
    ErrorTrap trap(d);
    attached_ = XShmAttach(d, &info_) && !trap.failed();
    if (!attached_) {
        release();
        return false;
    }
    size_ = size;
    return true;
}

}  // namespace velorin::screen
