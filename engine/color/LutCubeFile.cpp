// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/color/LutCubeFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "engine/color/LutError.h"

namespace velorin {
namespace {

// Parses cube text line by line into a flat list of floats, then checks their count against the
// declared edge length and reorders them into a byte table. The size line may follow the values,
// because the two are compared only after the whole file has been read. The word helpers return
// views into the current line, which the next getline overwrites. An unreadable value does not
// stop the parse, but a wrong size or count ends in failCount().
constexpr const char* kCountMismatch = "The lut element does not match the size of lut";
constexpr uint64_t kMaxValues = uint64_t{LutCubeFile::kMaxSize} * LutCubeFile::kMaxSize * LutCubeFile::kMaxSize * 3;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Files written on other systems end their lines with "\r\n".
std::string_view withoutTrailingSpace(std::string_view line) {
    while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
    return line;
}

bool startsWith(std::string_view line, std::string_view word) { return line.substr(0, word.size()) == word; }

// The next white-space separated word of `rest`, which moves past it.
std::string_view nextWord(std::string_view& rest) {
    std::size_t start = 0;
    while (start < rest.size() && isSpace(rest[start])) ++start;
    std::size_t end = start;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    // At the end of the line the word is empty, which parseValue() turns into 0; a line with two
    // numbers therefore still yields three values.
    std::string_view word = rest.substr(start, end - start);
    rest.remove_prefix(end);
    return word;
}

float parseValue(std::string_view word) {
    // from_chars accepts a minus sign but no plus sign.
    if (!word.empty() && word.front() == '+') word.remove_prefix(1);
    float value = 0.0f;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    // The whole word must be a number: "0.5x" gives 0, not 0.5.
    if (ec != std::errc() || end != word.data() + word.size()) return 0.0f;
    return value;
}

// The edge length after "LUT_3D_SIZE"; 0 when it is not a number in range
// of 64 bits (it is then rejected with the count error).
uint64_t parseSize(std::string_view word) {
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (ec != std::errc() || end != word.data() + word.size()) return 0;
    return n;
}

// The clamp comes before the cast, since converting an out-of-range float to a byte is undefined.
// Truncation makes 0.5 (127.5) into 127.
uint8_t unitToByte(float value) {
    if (!(value > 0.0f)) return 0;  // also NaN
    if (value > 1.0f) value = 1.0f;
    return static_cast<uint8_t>(value * 255.0f);
}

[[noreturn]] void failCount() { throw LutParseError(0, 0, kCountMismatch); }

}  // namespace

LutCube LutCubeFile::read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("failed to open the file: ");

    LutCube cube;
    uint64_t size = 0;
    std::vector<float> values;
    std::string line;
    while (std::getline(file, line)) {
        std::string_view text = withoutTrailingSpace(line);
        if (text.empty() || text.front() == '#') continue;
        if (startsWith(text, "TITLE")) {
            std::string_view rest = text.substr(5);
            cube.title = std::string(nextWord(rest));
            continue;
        }
        if (startsWith(text, "DOMAIN_MIN") || startsWith(text, "DOMAIN_MAX")) continue;
        if (startsWith(text, "LUT_3D_SIZE")) {
            std::string_view rest = text.substr(11);
            size = parseSize(nextWord(rest));
            continue;
        }
        // More values than the largest table allows can never match.
        if (values.size() + 3 > kMaxValues) failCount();
        std::string_view rest = text;
        for (int i = 0; i < 3; ++i) values.push_back(parseValue(nextWord(rest)));
    }

    // The range check comes first so that the cube of n below cannot overflow.
    if (size < kMinSize || size > kMaxSize) failCount();
    const uint64_t n = size;
    if (values.size() != n * n * n * 3) failCount();

    cube.size = static_cast<uint32_t>(n);
    cube.table.assign(static_cast<std::size_t>(n * n * n * 3), 0);
    std::size_t entry = 0;
    // The file runs red fastest, then green, then blue, while the table puts green in the rows and
    // the blue slices side by side. With n = 2 the third triple (g = 1) goes to byte 12 and the
    // fifth (b = 1) to byte 6.
    for (uint64_t b = 0; b < n; ++b)
        for (uint64_t g = 0; g < n; ++g)
            for (uint64_t r = 0; r < n; ++r, ++entry) {
                uint8_t* texel = &cube.table[static_cast<std::size_t>(3 * (g * n * n + b * n + r))];
                for (int c = 0; c < 3; ++c) texel[c] = unitToByte(values[3 * entry + c]);
            }
    return cube;
}

}  // namespace velorin
