// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A text that one thread may replace while others read it, as a field of a
// record shared between threads. Each text, once set, is never changed: a
// write publishes a new one, a read takes the one there is and copies it.
// It copies, compares and converts like a std::string. A read or a write
// holds the pointer only while its count changes (std::atomic<std::shared_ptr>
// is not lock-free), never while a text is made or copied.

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace velorin {

class SharedText {
public:
    SharedText() = default;
    SharedText(std::string text) { store(std::move(text)); }
    SharedText(const char* text) : SharedText(std::string(text)) {}
    SharedText(const SharedText& other) : text_(other.text_.load(std::memory_order_acquire)) {}
    SharedText& operator=(const SharedText& other) {
        text_.store(other.text_.load(std::memory_order_acquire), std::memory_order_release);
        return *this;
    }
    SharedText& operator=(std::string text) {
        store(std::move(text));
        return *this;
    }

    std::string load() const {
        const auto text = text_.load(std::memory_order_acquire);
        return text ? *text : std::string();
    }
    void store(std::string text) {
        text_.store(text.empty() ? nullptr : std::make_shared<const std::string>(std::move(text)),
                    std::memory_order_release);
    }
    operator std::string() const { return load(); }
    bool empty() const { return !text_.load(std::memory_order_acquire); }

    friend bool operator==(const SharedText& a, std::string_view b) {
        const auto text = a.text_.load(std::memory_order_acquire);
        return text ? std::string_view(*text) == b : b.empty();
    }

private:
    std::atomic<std::shared_ptr<const std::string>> text_;
};

}  // namespace velorin
