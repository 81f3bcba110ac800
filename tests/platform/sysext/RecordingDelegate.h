// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A request delegate that records each answer as a line, in order.

#include <mutex>
#include <string>
#include <vector>

#include "platform/sysext/SystemExtensions.h"

namespace velorin::sysext {

// Keeps two lists behind one mutex, so answers may arrive on another thread than the one reading
// them: events takes a line for approvals, finishes and failures, while failures grows only with
// failed requests, so their indexes do not match.
struct Recorder : RequestDelegate {
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<Request::Failure> failures;
    ReplacementAction actionForReplacingExtension(const Request&, const ExtensionProperties&,
                                                  const ExtensionProperties&) override {
        return ReplacementAction::replace;
    }
    void requestNeedsUserApproval(const Request&) override { add("approval"); }
    void didFinishWithResult(const Request& r, RequestResult) override {
        add(std::string(r.kind() == Request::Kind::activation ? "activated " : "deactivated ") + r.identifier());
    }
    void didFailWithError(const Request& r, const std::string& error) override {
        {
            // This lock ends before add() takes the same non-recursive mutex. Storing the reason
            // first means that whoever sees the "failed" line already finds it in lastFailure().
            std::lock_guard lock(mutex);
            failures.push_back(r.failure());
        }
        add("failed: " + error);
    }
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // Returns a copy, so the caller can go through it while more answers arrive.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return events;
    }
    Request::Failure lastFailure() {
        std::lock_guard lock(mutex);
        return failures.empty() ? Request::Failure::none : failures.back();
    }
    void clear() {
        std::lock_guard lock(mutex);
        events.clear();
        failures.clear();
    }
};

}  // namespace velorin::sysext
