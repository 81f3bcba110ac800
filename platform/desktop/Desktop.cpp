// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/desktop/Desktop.h"

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/dispatch/Queue.h"
#include "platform/http/PercentEncoding.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"

namespace velorin::desktop {
namespace {

// Opens web addresses and shows files and folders by running helper programs and judging how they
// end. Folders and files are asked of the file manager first, with xdg-open as the fallback;
// addresses go straight to xdg-open. These calls block, so the asynchronous forms run them on the
// global queue and send the answer to the main queue. The program names are shared between
// threads: they are replaced under one mutex and read as a copy.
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

// xdg-open: true when it ended well, or still runs after the patience (it
// then runs the program that shows the target, and a thread of its own
// reaps it when it ends).
bool xdgOpen(const std::string& target) {
    const pid_t pid = process::spawnDetached({programs().xdgOpen, target});
    if (pid < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + kOpenerPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        // Zero from waitpid means the program still runs. One killed by a signal fails here, since
        // WIFEXITED is false for it.
        if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The thread copies the pid because it outlives this call; unreaped, the ended opener would
    // stay a zombie.
    std::thread([pid] { process::wait(pid); }).detach();
    return true;
}

void runThenTell(std::function<bool()> job, Done done) {
    dispatch::Queue::global()->async([job = std::move(job), done = std::move(done)] {
        const bool opened = job();
        if (done) dispatch::Queue::main()->async([done, opened] { done(opened); });
    });
}

std::string absolute(const std::string& path) {
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    // Normalising works on the text alone: /a/../b becomes /b without a look at symbolic links. On
    // an error the path goes back as it was given, perhaps still relative.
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
    if (xdgOpen(url)) return true;
    log::error("Desktop: no program could open " + url);
    return false;
}

bool openFolder(const std::string& path) {
    if (path.empty()) return false;
    std::string folder = absolute(path);
    if (askFileManager("ShowFolders", folder) || xdgOpen(folder)) return true;
    log::error("Desktop: no program could show " + folder);
    return false;
}

bool revealFile(const std::string& path) {
    if (path.empty()) return false;
    std::string file = absolute(path);
    if (askFileManager("ShowItems", file)) return true;
    // The fallback shows the parent folder, because xdg-open on the file itself would open its
    // contents.
    std::string parent = std::filesystem::path(file).parent_path().string();
    if (xdgOpen(parent.empty() ? "/" : parent)) return true;
    log::error("Desktop: no program could show " + file);
    return false;
}

void openUrlAsync(const std::string& url, Done done) {
    runThenTell([url] { return openUrl(url); }, std::move(done));
}

void revealFileAsync(const std::string& path, Done done) {
    runThenTell([path] { return revealFile(path); }, std::move(done));
}

}  // namespace velorin::desktop
