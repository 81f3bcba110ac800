// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The changes made in one place (a window, a panel) that could not be kept
// for the next start: their settings row or file could not be written (the
// disk of the home folder is full). Such a change holds for this run all the
// same; the place shows notice(), the one line that says so, with the
// system's words for the last write that failed.
//
// Every write of the place is noted with what it came to: a failed write of
// a change is noted under its key, a failed write-back of what was stored
// already (a load, a resume) changes nothing, and a write that succeeded
// clears its key. The line goes once every noted key was written.
#include <optional>
#include <set>
#include <string>

namespace velorin {

class UnkeptChanges {
public:
    enum class Write { change, writeBack };

    // What writing `key` came to: none when it was written, else why not.
    // True when notice() changed.
    bool note(const std::string& key, const std::optional<std::string>& failure, Write write = Write::change);
    // Whether the change of `key` is not kept.
    bool holds(const std::string& key) const { return keys_.count(key) > 0; }
    // Empty while every change was kept.
    const std::string& notice() const { return notice_; }

private:
    std::set<std::string> keys_;
    std::string notice_;
};

}  // namespace velorin
