// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Errors of the LUT engine. A LutError's message reads
// "[lut.exception.<name>.<id>] <text>"; a LutParseError adds the byte
// position of the fault to its text when it is known (not 0).

#include <cstddef>
#include <stdexcept>
#include <string>

namespace velorin {

class LutError : public std::runtime_error {
public:
    LutError(const std::string& name, int id, const std::string& text)
        : std::runtime_error("[lut.exception." + name + "." + std::to_string(id) + "] " + text), id_(id) {}

    int id() const { return id_; }

private:
    int id_;
};

class LutParseError : public LutError {
public:
    LutParseError(int id, std::size_t position, const std::string& detail)
        : LutError("parse_error", id, text(position, detail)), position_(position) {}

    std::size_t position() const { return position_; }

private:
    static std::string text(std::size_t position, const std::string& detail) {
        std::string t = "parse error";
        if (position != 0) t += " at " + std::to_string(position);
        return t + ": " + detail;
    }

    std::size_t position_;
};

}  // namespace velorin
