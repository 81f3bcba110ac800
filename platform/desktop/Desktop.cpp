// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/Desktop.h"

#include <filesystem>
#include <mutex>

#include "platform/http/PercentEncoding.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"

namespace velorin::desktop {
namespace {

std::mutex& programsMutex() {
    static std::mutex m;
    return m;
}

Programs& current() {
    static Programs p;
    return p;
}

bool succeeded(const std::vector<std::string>& argv) {
    process::Options options;
    options.timeout = std::chrono::seconds(5);
    options.maxOutput = 64 * 1024;
    return process::run(argv, options).succeeded();
}

bool askFileManager(const char* method, const std::string& path) {
    // A file URI has no quote or backslash, so it is a safe GVariant string.
    std::string uris = "['" + fileUri(path) + "']";
    return succeeded({programs().gdbus, "call", "--session", "--dest", "org.freedesktop.FileManager1",
                      "--object-path", "/org/freedesktop/FileManager1",
                      std::string("org.freedesktop.FileManager1.") + method, uris, ""});
}

bool xdgOpen(const std::string& target) { return succeeded({programs().xdgOpen, target}); }

std::string absolute(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

void setPrograms(Programs programs) {
    std::lock_guard lock(programsMutex());
    current() = std::move(programs);
}

Programs programs() {
    std::lock_guard lock(programsMutex());
    return current();
}

std::string fileUri(const std::string& path) { return "file://" + http::percentEncode(absolute(path), "/"); }

bool openUrl(const std::string& url) {
    if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
        log::error("Refusing to open an address that is not http or https");
        return false;
    }
    return xdgOpen(url);
}

bool openFolder(const std::string& path) {
    if (path.empty()) return false;
    std::string folder = absolute(path);
    return askFileManager("ShowFolders", folder) || xdgOpen(folder);
}

bool revealFile(const std::string& path) {
    if (path.empty()) return false;
    std::string file = absolute(path);
    if (askFileManager("ShowItems", file)) return true;
    std::string parent = std::filesystem::path(file).parent_path().string();
    return xdgOpen(parent.empty() ? "/" : parent);
}

}  // namespace velorin::desktop
