// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Two pools of 1000 local port pairs for adb forwards: items 0..999 with
// server port 9908 and client ports from 55518, and socket items with server
// port 9988 and client ports from 28518. An item is handed out when it is
// free and its client port can be bound.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace velorin {

struct ZQXPortItem {
    int32_t portId = 0;
    int32_t cPort = 0;
    int32_t sPort = 0;
    int32_t isUsing = 0;
};

class ZQXPortTable {
public:
    static constexpr int kPoolSize = 1000;

    static ZQXPortTable& shared();
    ZQXPortTable();

    void initTable();
    void initSocketTable();
    std::optional<ZQXPortItem> getPortItem();
    std::optional<ZQXPortItem> getSocketPortItem();
    void releasePort(int32_t portId);
    void releaseSocketPort(int32_t portId);
    // Whether a TCP socket can be bound to `port` on every IPv4 address.
    static bool portIsFree(int32_t port);

    std::vector<ZQXPortItem> portTableList() const;
    std::vector<ZQXPortItem> portSocketTableList() const;

private:
    static std::optional<ZQXPortItem> take(std::vector<ZQXPortItem>& pool);
    static void give(std::vector<ZQXPortItem>& pool, int32_t portId);

    mutable std::mutex mutex_;
    std::vector<ZQXPortItem> portTableList_;
    std::vector<ZQXPortItem> portSocketTableList_;
};

}  // namespace velorin
