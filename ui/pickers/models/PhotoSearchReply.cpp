// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/PhotoSearchReply.h"

#include <nlohmann/json.hpp>

namespace velorin::ui {
namespace {

using nlohmann::json;

// The text at `key` of an object, when it is a string of bounded length.
std::optional<std::string> text(const json& object, const char* key) {
    const auto it = object.find(key);
    // A JSON null ends up here too, as it is not a string.
    if (it == object.end() || !it->is_string()) return std::nullopt;
    // Bound by reference so that the length is checked before anything is copied.
    const auto& value = it->get_ref<const std::string&>();
    if (value.size() > kMaxPhotoTextBytes) return std::nullopt;
    return value;
}

// Returns a pointer into `parent`, valid only while that value lives unchanged. Null stands for
// both a missing key and a value of another type.
const json* object(const json& parent, const char* key) {
    const auto it = parent.find(key);
    return it != parent.end() && it->is_object() ? &*it : nullptr;
}

std::optional<PhotoEntry> readPhoto(const json& element) {
    if (!element.is_object()) return std::nullopt;
    const json* urls = object(element, "urls");
    if (!urls) return std::nullopt;
    PhotoEntry photo;
    if (const json* user = object(element, "user")) {
        if (const json* links = object(*user, "links")) {
            photo.userName = text(*user, "username");
            photo.html = text(*links, "html");
        }
        // Read outside the links test, so a user without links still gets a portrait.
        if (const json* portrait = object(*user, "profile_image")) photo.headUrl = text(*portrait, "small");
    }
    photo.thumb = text(*urls, "thumb");
    photo.raw = text(*urls, "raw");
    return photo;
}

}  // namespace

PhotoSearchReply readPhotoSearchReply(long status, const std::string& body) {
    PhotoSearchReply reply;
    // Goes on to the body: with status 403 and the body {"errors":[]}, this line is printed,
    // `photos` stays empty and `finished` becomes true.
    if (status != 200) reply.printed.push_back("statusCode should be 200, but is " + std::to_string(status));
    json document;
    try {
        document = json::parse(body);
    } catch (const json::exception& error) {
        reply.printed.emplace_back("catch let error");
        reply.printed.emplace_back(error.what());
        reply.finished = true;
        return reply;
    }
    if (!document.is_object()) return reply;
    // Set before "results" is looked at, so an object without that array still ends the search.
    reply.finished = true;
    const auto results = document.find("results");
    if (results == document.end() || !results->is_array()) return reply;
    for (const auto& element : *results) {
        // Counts the photos kept, not the elements seen, so dropped elements use up no room. The
        // test runs before the element is read: 100 photos print nothing, while any element after
        // the 100th photo prints the line and stops the loop.
        if (reply.photos.size() == kMaxPhotosPerReply) {
            reply.printed.push_back("Online photos: the answer lists more than " +
                                    std::to_string(kMaxPhotosPerReply) + " photos; the rest is dropped");
            break;
        }
        if (auto photo = readPhoto(element)) reply.photos.push_back(std::move(*photo));
    }
    return reply;
}

}  // namespace velorin::ui
