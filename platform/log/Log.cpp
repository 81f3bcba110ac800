// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/log/Log.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace velorin::log {
namespace {

// Sends each line to syslog and stderr, or to stdout for console lines, after giving a copy to
// every live Capture. The other logging functions go through write(), which walks the list of
// captures under captureMutex(); a Capture joins and leaves that list under the same lock. Each
// Capture guards its own lines with a second mutex, taken inside the first when recording.
std::mutex& captureMutex() {
    static std::mutex m;
    return m;
}

std::vector<Capture*>& captures() {
    static std::vector<Capture*> list;
    return list;
}

std::atomic<bool> echo{true};

int priorityOf(Level level) {
    switch (level) {
    case Level::debug: return LOG_DEBUG;
    case Level::info: return LOG_INFO;
    case Level::error: return LOG_ERR;
    case Level::fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

void openOnce() {
    static std::once_flag once;
    // openlog() may keep the pointer instead of copying the name, so the name must outlive the
    // call, as a literal does.
    std::call_once(once, [] { openlog("velorin", LOG_PID, LOG_USER); });
}

}  // namespace

struct Capture::State {
    mutable std::mutex mutex;
    std::vector<Line> lines;
};

void write(Level level, Sink sink, std::string_view text) {
    {
        // Held while recording, so a Capture cannot be destroyed between being found and taking
        // the line. Captures get the full text, before the length cut and whether or not echo is
        // on.
        std::lock_guard lock(captureMutex());
        if (!captures().empty()) {
            Line line{level, sink, std::string(text)};
            for (Capture* c : captures()) c->record(line);
        }
    }
    // The view need not end in a null, so its length goes to %.*s as an int, cut at 1 << 20 =
    // 1048576 bytes.
    const int len = static_cast<int>(std::min<std::size_t>(text.size(), 1 << 20));
    if (sink == Sink::console) {
        if (echo.load(std::memory_order_relaxed)) {
            std::fprintf(stdout, "%.*s\n", len, text.data());
            std::fflush(stdout);
        }
        return;
    }
    openOnce();
    syslog(priorityOf(level), "%.*s", len, text.data());
    if (echo.load(std::memory_order_relaxed)) std::fprintf(stderr, "%.*s\n", len, text.data());
}

void debug(std::string_view text) { write(Level::debug, Sink::system, text); }
void info(std::string_view text) { write(Level::info, Sink::system, text); }
void error(std::string_view text) { write(Level::error, Sink::system, text); }
void console(std::string_view text) { write(Level::info, Sink::console, text); }

void fatal(std::string_view text) {
    write(Level::fault, Sink::system, text);
    std::fflush(stderr);
    std::abort();
}

void setEcho(bool on) { echo.store(on, std::memory_order_relaxed); }

Capture::Capture() : state_(new State) {
    // The State already exists here, because another thread may record into it as soon as the
    // Capture is listed.
    std::lock_guard lock(captureMutex());
    captures().push_back(this);
}

Capture::~Capture() {
    {
        // The Capture leaves the list before its State is deleted; with this lock taken, no
        // write() is still recording into it.
        std::lock_guard lock(captureMutex());
        auto& list = captures();
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    delete state_;
}

void Capture::record(const Line& line) {
    std::lock_guard lock(state_->mutex);
    state_->lines.push_back(line);
}

std::vector<Line> Capture::lines() const {
    std::lock_guard lock(state_->mutex);
    return state_->lines;
}

std::vector<std::string> Capture::texts() const {
    std::lock_guard lock(state_->mutex);
    std::vector<std::string> out;
    out.reserve(state_->lines.size());
    for (const auto& l : state_->lines) out.push_back(l.text);
    return out;
}

std::size_t Capture::count(std::string_view text) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(std::count_if(state_->lines.begin(), state_->lines.end(),
                                                  [&](const Line& l) { return l.text == text; }));
}

// A line counts once however often the fragment occurs in it, and an empty fragment matches every
// line. For lines "a" and "ab", countContaining("a") gives 2 while count("a") gives 1.
std::size_t Capture::countContaining(std::string_view fragment) const {
    std::lock_guard lock(state_->mutex);
    return static_cast<std::size_t>(
        std::count_if(state_->lines.begin(), state_->lines.end(),
                      [&](const Line& l) { return l.text.find(fragment) != std::string::npos; }));
}

void Capture::clear() {
    std::lock_guard lock(state_->mutex);
    state_->lines.clear();
}

}  // namespace velorin::log
