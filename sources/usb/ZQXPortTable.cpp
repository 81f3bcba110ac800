// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/ZQXPortTable.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace velorin {

namespace {
// Hands out local port numbers from two fixed pools and takes them back by id. An item's client
// port is its pool's first port plus its id, so the last items have 55518 + 999 = 56517 and 28518
// + 999 = 29517. Both pools share one mutex, which the public methods lock before they call take
// or give.
std::vector<ZQXPortItem> makePool(int32_t sPort, int32_t firstClientPort) {
    std::vector<ZQXPortItem> pool(ZQXPortTable::kPoolSize);
    for (int32_t i = 0; i < ZQXPortTable::kPoolSize; ++i) pool[i] = {i, firstClientPort + i, sPort, 0};
    return pool;
}
}  // namespace

ZQXPortTable& ZQXPortTable::shared() {
    // Allocated once and not deleted, so the table stays usable while other static objects are
    // destroyed at exit.
    static ZQXPortTable* table = new ZQXPortTable();
    return *table;
}

ZQXPortTable::ZQXPortTable() {
    initTable();
    initSocketTable();
}

void ZQXPortTable::initTable() {
    std::lock_guard lock(mutex_);
    // Building the pool anew also clears its isUsing marks, so items handed out earlier become
    // available again.
    portTableList_ = makePool(9908, 55518);
}

void ZQXPortTable::initSocketTable() {
    std::lock_guard lock(mutex_);
    portSocketTableList_ = makePool(9988, 28518);
}

std::optional<ZQXPortItem> ZQXPortTable::take(std::vector<ZQXPortItem>& pool) {
    for (auto& item : pool)
        if (!item.isUsing && portIsFree(item.cPort)) {
            // Marked before it is copied, so the caller's item shows isUsing 1 as well. An item
            // whose port is bound elsewhere is passed over and stays unmarked for a later call.
            item.isUsing = 1;
            return item;
        }
    return std::nullopt;
}

void ZQXPortTable::give(std::vector<ZQXPortItem>& pool, int32_t portId) {
    // Ids repeat across the pools: id 5 is port 55523 in one and 28523 in the other, so an item
    // must go back to its own pool. Unknown or already released ids change nothing.
    for (auto& item : pool)
        if (item.portId == portId) item.isUsing = 0;
}

std::optional<ZQXPortItem> ZQXPortTable::getPortItem() {
    std::lock_guard lock(mutex_);
    return take(portTableList_);
}
std::optional<ZQXPortItem> ZQXPortTable::getSocketPortItem() {
    std::lock_guard lock(mutex_);
    return take(portSocketTableList_);
}
void ZQXPortTable::releasePort(int32_t portId) {
    std::lock_guard lock(mutex_);
    give(portTableList_, portId);
}
void ZQXPortTable::releaseSocketPort(int32_t portId) {
    std::lock_guard lock(mutex_);
    give(portSocketTableList_, portId);
}

bool ZQXPortTable::portIsFree(int32_t port) {
    if (port <= 0 || port > 65535) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // When no socket can be made, the port counts as taken.
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

std::vector<ZQXPortItem> ZQXPortTable::portTableList() const {
    std::lock_guard lock(mutex_);
    return portTableList_;
}
std::vector<ZQXPortItem> ZQXPortTable::portSocketTableList() const {
    std::lock_guard lock(mutex_);
    return portSocketTableList_;
}

}  // namespace velorin
