// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system log and standard output.
//
// Every text is written as it stands: outside text is never used as a format
// (syslog gets it through "%s"). Lines go to syslog and to stderr; console()
// lines go to stdout. A Capture, while it lives, also records every line so
// tests can assert the exact texts.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velorin::log {

enum class Level { debug, info, error, fault };
enum class Sink { system, console };

struct Line {
    Level level;
    Sink sink;
    std::string text;
};

void debug(std::string_view text);
void info(std::string_view text);
void error(std::string_view text);
// A line a component prints on standard output.
void console(std::string_view text);
// Logs, then aborts the process.
[[noreturn]] void fatal(std::string_view text);

void write(Level level, Sink sink, std::string_view text);

// Silences stderr/stdout echo (syslog still gets every line); tests that
// produce many lines on purpose use it.
void setEcho(bool on);

// Records every line written while it lives, from any thread. Captures nest.
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    // How many recorded lines are exactly `text`.
    std::size_t count(std::string_view text) const;
    // How many recorded lines contain `fragment`.
    std::size_t countContaining(std::string_view fragment) const;
    void clear();

private:
    friend void write(Level, Sink, std::string_view);
    void record(const Line& line);
    struct State;
    State* state_;
};

}  // namespace velorin::log
