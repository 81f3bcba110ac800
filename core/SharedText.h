// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text that one thread may replace while others read it, as a field of a
// record shared between threads. Each text, once set, is never changed: a
// write publishes a new one, a read takes the one there is and copies it.
// It copies, compares and converts like a std::string. A read or a write
// holds the lock only while it takes or puts the pointer, never while a text
// is made or copied. (GCC 12's std::atomic<std::shared_ptr> lets a read's
// unlock go relaxed, so a later write is not ordered after that read.)

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velorin {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) { store(std::move(text)); }
    SharedText(const char* text) : SharedText(std::string(text)) {}
    SharedText(const SharedText& other) : text_(other.take()) {}
    SharedText& operator=(const SharedText& other) {
        if (this != &other) put(other.take());
        return *this;
    }
    SharedText& operator=(std::string text) {
        store(std::move(text));
        return *this;
    }

    std::string load() const {
        const auto text = take();
        return text ? *text : std::string();
    }
    void store(std::string text) { put(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text))); }
    operator std::string() const { return load(); }
    bool empty() const { return !take(); }

    friend bool operator==(const SharedText& a, std::string_view b) {
        const auto text = a.take();
        return text ? std::string_view(*text) == b : b.empty();
    }

private:
    using Text = std::shared_ptr<const std::string>;
    Text take() const {
        std::lock_guard lock(mutex_);
        return text_;
    }
    // The old text is let go after the lock, with `text`.
    void put(Text text) {
        std::lock_guard lock(mutex_);
        text_.swap(text);
    }

    mutable std::mutex mutex_;
    Text text_;
};

}  // namespace velorin
