// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/settings/models/UpdateAnswer.h"

#include <QStringDecoder>

#include <nlohmann/json.hpp>

#include "core/DataCategory.h"
#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Turns the raw reply of the update service into a release, checking each step before the next
// relies on it. The status comes first, then the JSON, then the single fields; the notes must also
// pass the Base64 and UTF-8 checks. A bad status or body gives nothing, while a bad field is
// merely left empty.
bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// "QUI=" passes with three letters and one pad; "Q===" fails with three pads, and "QQ=A" fails
// because its "=" is not at the end. Empty text passes.
bool isStrictBase64(std::string_view text) {
    if (text.size() % 4 != 0) return false;
    std::size_t letters = text.size();
    while (letters > 0 && text[letters - 1] == '=') --letters;
    if (text.size() - letters > 2) return false;
    for (std::size_t i = 0; i < letters; ++i) {
        if (!isBase64Letter(text[i])) return false;
    }
    return true;
}

bool isStrictUtf8(const std::string& bytes) {
    // Stateless makes a sequence cut off at the end an error rather than input to be continued by
    // a later call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    // decode() converts only when its result becomes a QString, so this unused-looking variable is
    // what makes hasError() meaningful.
    const QString text = decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

std::optional<std::string> textOf(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::optional<std::string> decodeReleaseNotes(std::string_view base64) {
    if (!isStrictBase64(base64)) return std::nullopt;
    auto bytes = DataCategory::dataWithBase64String(base64);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    if (!isStrictUtf8(text)) return std::nullopt;
    return text;
}

std::optional<std::uint64_t> parseUnsignedDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value can't wrap. With value 1844674407370955161 a next
        // digit of 5 just fits, giving the 64-bit maximum; a 6 lowers the limit to
        // 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    if (negative && value != 0) return std::nullopt;
    return value;
}

std::optional<ProductTimeline> readUpdateAnswer(long status, const std::string& body) {
    if (status != 200) {
        log::info("Get update info statusCode should be 200, but is " + std::to_string(status));
        return std::nullopt;
    }
    nlohmann::json answer;
    try {
        answer = nlohmann::json::parse(body);
    } catch (const nlohmann::json::parse_error& e) {
        // The parser's own message quotes the body; the position is enough.
        log::info("Update error:the answer is not JSON (byte " + std::to_string(e.byte) + ")");
        return std::nullopt;
    }
    if (!answer.is_object()) {
        log::info(std::string("Update error:the answer is a JSON ") + answer.type_name() + ", not an object");
        return std::nullopt;
    }
    log::console(answer.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace));

    ProductTimeline timeline;
    timeline.publishTime = textOf(answer, "publishTime");
    timeline.productVersion = textOf(answer, "productVersion");
    // Notes that fail to decode leave description empty; version and date are still returned.
    if (auto notes = textOf(answer, "description")) timeline.description = decodeReleaseNotes(*notes);
    return timeline;
}

}  // namespace velorin::ui
