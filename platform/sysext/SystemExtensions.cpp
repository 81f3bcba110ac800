// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sysext/SystemExtensions.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <mutex>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "platform/cmio/ServingProvider.h"
#include "platform/dispatch/Timer.h"
#include "platform/files/AtomicWrite.h"
#include "platform/ipc/FdWatcher.h"
#include "platform/log/Log.h"
#include "platform/privileged/Privileged.h"
#include "platform/sysext/LoopbackModule.h"

// Starts, restarts and stops extension programs named by identifier, remembers across runs which
// are activated, and has the loopback video node set up through an administrator prompt. Requests
// change an entry and the state file under the manager's mutex, then wake Impl::run() on the
// serial queue, which reaps ended programs, kills those that overstay, restarts those due and
// arranges its next wake-up. An activation goes on to the node step, where a LoopbackJob may keep
// the request until its prompt thread has an answer. Delegates are called through deliver() with
// neither mutex held.
extern char** environ;

namespace velorin::sysext {

namespace {

using Clock = std::chrono::steady_clock;
// A run this long counts as healthy: the next exit restarts after the first back-off again.
constexpr auto kHealthyRun = std::chrono::seconds(10);

// Identifiers name a program file in the extension folder: no paths.
bool validIdentifier(const std::string& id) {
    // With no slash and no leading dot, the name cannot leave the extension folder. It cannot hold
    // a line feed either, which the state file needs, since it stores one identifier per line.
    if (id.empty() || id.size() > 128 || id[0] == '.') return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
    });
}

// The delegate is looked up when the answer runs, not when it is queued; if it is gone by then,
// the answer is dropped. Without a queue the answer runs at once on the calling thread, so callers
// must hold no lock the delegate might need.
void deliver(const RequestRef& request, std::function<void(RequestDelegate&, const Request&)> answer) {
    auto run = [request, answer = std::move(answer)] {
        if (auto delegate = request->delegate.lock()) answer(*delegate, *request);
    };
    if (request->queue())
        request->queue()->async(run);
    else
        run();
}

void fail(const RequestRef& request, const std::string& error, Request::Failure failure = Request::Failure::other) {
    log::error("system extension request for " + request->identifier() + " failed: " + error);
    // Set before the delivery, so the delegate can already read the kind of failure from the
    // request.
    request->setFailure(failure);
    deliver(request, [error](RequestDelegate& d, const Request& r) { d.didFailWithError(r, error); });
}

void finish(const RequestRef& request) {
    deliver(request, [](RequestDelegate& d, const Request& r) { d.didFinishWithResult(r, RequestResult::completed); });
}

std::string executableFolder() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.parent_path().string();
}

// Whether `pid` runs the program at `path` (also once the file was replaced
// under it, as a rebuild or an update does).
bool runsProgram(pid_t pid, const std::string& path) {
    std::error_code error;
    const std::string exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error).string();
    if (error) return false;
    // The link in /proc holds a resolved path, so ours is resolved too, or a symbolic link in the
    // extension folder would make the two differ. The weak form also accepts a program file that
    // no longer exists.
    const std::string program = std::filesystem::weakly_canonical(path, error).string();
    if (error) return false;
    // Linux appends " (deleted)" to the link once the running file has been unlinked or replaced.
    return exe == program || exe == program + " (deleted)";
}

// A file that cannot be opened leaves the stream failed, neither good nor at its end, so it counts
// as different from any text, even an empty one.
bool fileHolds(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return in.good() || in.eof() ? content == text : false;
}

std::string loadedElsewhereMessage() {
    return std::string("the ") + kLoopbackModule + " module is loaded already without the camera \"" +
           kLoopbackCardName +
           "\"; the loopback devices of other programs are left as they are: restart the module or the machine";
}

std::string moduleMissingMessage() {
    return std::string("the ") + kLoopbackModule +
           " module is not installed: install the Debian package v4l2loopback-dkms, which needs the headers of the "
           "running kernel";
}

// The node step of activations. It outlives the manager that made it, since
// an administrator prompt may still be open when the manager goes.
struct LoopbackJob {
    // Filled in by the Manager's constructor and only read afterwards, which is why the prompt
    // thread uses it without the mutex.
    Manager::Options::Loopback options;
    std::string refusedFile;  // present while a refused prompt stands
    std::mutex mutex;
    // Not empty means that a prompt is under way: the request that finds the list empty starts the
    // thread, later ones only join. Guarded by the mutex.
    std::vector<RequestRef> waiting;  // requests answered by the running prompt

    std::optional<std::string> findNode() const {
        return options.findNode ? options.findNode() : findLoopbackNode(options.cardName, options.root + "/dev");
    }

    void markRefused(bool refused) const {
        // Only the file's presence counts; its text is never read back. If it cannot be written,
        // the refusal is simply not remembered.
        if (refused) {
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(refusedFile).parent_path(), error);
            std::ofstream(refusedFile, std::ios::trunc) << "refused\n";
        } else {
            std::remove(refusedFile.c_str());
        }
    }

    // Takes the whole list under the lock and answers outside it. A delegate that runs straight
    // away may therefore submit again, and that request finds the list empty and starts a prompt
    // of its own.
    void answer(const std::function<void(const RequestRef&)>& each) {
        std::vector<RequestRef> requests;
        {
            std::lock_guard lock(mutex);
            requests.swap(waiting);
        }
        for (const auto& request : requests) each(request);
    }

    // On a thread of its own: the prompt waits for the person.
    void prompt() {
        const privileged::Result result = privileged::runner()->run({options.helper}, true);
        if (!result.succeeded) {
            const int code = result.exitCode;
            Request::Failure failure = Request::Failure::other;
            std::string message = options.helper + " failed: " + result.errorMessage;
            // Only a refusal leaves a mark on disk. It keeps later starts from prompting unasked;
            // the other exit codes do not.
            if (code == kPromptDismissed || code == kNotAuthorized) {
                failure = Request::Failure::approvalRefused;
                message = "the administrator prompt was refused or cancelled; the camera output stays off";
                markRefused(true);
            } else if (code == static_cast<int>(HelperExit::loadedUnderAnotherName)) {
                failure = Request::Failure::loadedUnderAnotherName;
                message = loadedElsewhereMessage();
            } else if (code == static_cast<int>(HelperExit::moduleMissing)) {
                failure = Request::Failure::moduleMissing;
                message = moduleMissingMessage();
            }
            answer([&](const RequestRef& request) { fail(request, message, failure); });
            return;
        }
        // The helper returns once the module is loaded; udev makes the node
        // just after.
        const auto until = Clock::now() + options.nodeWait;
        // Looks once before the deadline is tested, so a node that is there already is found even
        // with a waiting time of zero.
        std::optional<std::string> node = findNode();
        while (!node && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            node = findNode();
        }
        if (!node) {
            const std::string message =
                std::string("the v4l2loopback node \"") + options.cardName + "\" did not appear after the set-up";
            answer([&](const RequestRef& request) { fail(request, message, Request::Failure::nodeMissing); });
            return;
        }
        log::info("the v4l2loopback node " + *node + " is set up");
        answer([](const RequestRef& request) { finish(request); });
    }
};

}  // namespace

RequestRef Request::activationRequest(std::string identifier, dispatch::QueueRef queue) {
    return std::make_shared<Request>(Kind::activation, std::move(identifier), std::move(queue));
}

RequestRef Request::deactivationRequest(std::string identifier, dispatch::QueueRef queue) {
    return std::make_shared<Request>(Kind::deactivation, std::move(identifier), std::move(queue));
}

// State shared by the calling threads and the queue. The entries, the watches, the timer and the
// stopping flag are changed under the mutex; the watches and the timer are moreover touched only
// on the queue, so other threads change an entry and call wake() instead of arranging either
// themselves.
struct Manager::Impl {
    struct Entry {
        // What was asked for, while pid tells what is there. Activated with pid 0 is waiting for a
        // restart; not activated with a pid is being stopped; with neither, run() drops the entry.
        bool activated = false;
        pid_t pid = 0;
        int pidfd = -1;
        // Taken over from an earlier run: not our child, so its end shows on
        // the pidfd and someone else reaps it.
        bool adopted = false;
        Clock::time_point startedAt{};
        // Zero until the first exit or failed start.
        std::chrono::milliseconds backoff{0};
        std::optional<Clock::time_point> restartAt;
        // Set when SIGTERM is sent; cleared by the program's end, by SIGKILL or by a new
        // activation.
        std::optional<Clock::time_point> killAt;
        std::vector<RequestRef> waitingForExit;  // deactivations
    };

    Options options;
    std::shared_ptr<LoopbackJob> loopback = std::make_shared<LoopbackJob>();
    mutable std::mutex mutex;
    std::map<std::string, Entry> entries;
    bool stopping = false;
    // The exits and deadlines are seen to on the queue; the watches (of each
    // program's pidfd) and the timer are the queue's.
    dispatch::QueueRef queue = dispatch::Queue::createSerial("sysext manager");
    // A watch has to go before its pidfd is closed, because the number may be handed to another
    // file at once. Removing it also lets run() watch the pidfd of the next process under the same
    // identifier.
    std::map<std::string, ipc::FdWatcher::Watch> exits;
    dispatch::TimerRef deadline;

    std::string pathOf(const std::string& id) const { return options.extensionFolder + "/" + id; }

    void wake() {
        queue->async([this] { run(); });
    }

    std::set<std::string> loadState() const {
        std::set<std::string> ids;
        std::ifstream in(options.stateFile);
        // A missing file gives an empty set, and lines that are not valid identifiers are skipped;
        // saveState() then leaves them out of the next write.
        for (std::string line; std::getline(in, line);)
            if (validIdentifier(line)) ids.insert(line);
        return ids;
    }

    // Caller holds the mutex. Records whether `id` is activated, keeping the
    // other stored identifiers as they are; the system's words when the file
    // could not be written.
    std::optional<std::string> saveState(const std::string& id, bool activated) const {
        // Starts from the file, not from `entries`: an identifier stored earlier may have no entry
        // in memory yet and would otherwise be lost.
        auto ids = loadState();
        if (activated)
            ids.insert(id);
        else
            ids.erase(id);
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(options.stateFile).parent_path(), ignored);
        std::string text, error;
        for (const auto& stored : ids) text += stored + '\n';
        const std::span bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        std::string cause;
        if (files::writeFileAtomically(options.stateFile, bytes, 0644, &error, &cause)) return std::nullopt;
        log::error("cannot store the system extension state " + options.stateFile + ": " + error);
        return cause.empty() ? error : cause;
    }

    // Caller holds the mutex. Takes over a copy of the program that serves
    // already; false when there is none.
    bool adopt(const std::string& id, Entry& entry) {
        // The reported pid is not taken at its word: unless it runs the program file of this
        // identifier, nothing is adopted and start() spawns a new copy.
        const pid_t pid = options.findServing ? options.findServing(id) : 0;
        if (pid <= 0 || !runsProgram(pid, pathOf(id))) return false;
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        // Checked again through the pidfd's process: the pid names no other.
        if (pidfd < 0 || !runsProgram(pid, pathOf(id))) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        entry.pid = pid;
        entry.pidfd = pidfd;
        entry.adopted = true;
        entry.startedAt = Clock::now();
        entry.restartAt.reset();
        log::info("system extension " + id + " is running already (pid " + std::to_string(pid) + "); using it");
        return true;
    }

    // Caller holds the mutex. The serving copy, else a new one.
    bool start(const std::string& id, Entry& entry, std::string* error) {
        // A program runs in its own session and may outlive the process that started it, so a
        // surviving copy is looked for first; otherwise two copies could run side by side.
        return adopt(id, entry) || spawn(id, entry, error);
    }

    // Caller holds the mutex. Through the pidfd, which names this process
    // even after another reaper let its pid go.
    static void signal(const Entry& entry, int number) {
        // Falls back to the plain pid when there is no pidfd or the call through it fails.
        if (entry.pidfd < 0 || syscall(SYS_pidfd_send_signal, entry.pidfd, number, nullptr, 0) != 0)
            kill(entry.pid, number);
    }

    // Caller holds the mutex. Starts the program detached, in a session of its own.
    bool spawn(const std::string& id, Entry& entry, std::string* error) {
        const std::string path = pathOf(id);
        std::vector<char*> argv{const_cast<char*>(path.c_str()), nullptr};
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        // A signal mask and ignored signals are inherited across exec. Both are reset here, or a
        // SIGTERM blocked or ignored in this process would be so in the program too, and every
        // stop would have to wait for SIGKILL.
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Standard output and error stay shared with this process. Everything from descriptor 3 up
        // is closed, so the program does not hold this process's files and sockets open.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        // posix_spawn returns the error number itself and does not report through errno, hence
        // strerror(rc).
        if (rc != 0) {
            if (error) *error = "cannot start " + path + ": " + std::strerror(rc);
            return false;
        }
        entry.pid = pid;
        entry.pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        entry.adopted = false;
        entry.startedAt = Clock::now();
        entry.restartAt.reset();
        log::info("started system extension " + id + " (pid " + std::to_string(pid) + ")");
        return true;
    }

    // `status` is unknown for a process taken over.
    void reaped(const std::string& id, Entry& entry, std::optional<int> status, std::vector<RequestRef>& finished) {
        log::info("system extension " + id + " (pid " + std::to_string(entry.pid) + ") ended" +
                  (status ? " with status " + std::to_string(*status) : std::string()));
        if (entry.pidfd >= 0) close(entry.pidfd);
        entry.pidfd = -1;
        entry.pid = 0;
        entry.adopted = false;
        entry.killAt.reset();
        // Only collected here, as the mutex is held; run() answers them after letting it go.
        finished.insert(finished.end(), entry.waitingForExit.begin(), entry.waitingForExit.end());
        entry.waitingForExit.clear();
        // A program that was meant to stop gets no restart time, and run() removes its entry in
        // the same pass.
        if (!entry.activated) return;
        const auto now = Clock::now();
        // With a first back-off of 1 s and a maximum of 60 s, quick exits in a row wait 1, 2, 4,
        // 8, 16, 32 and then 60 s. One run of 10 s or more brings the wait back to 1 s.
        if (entry.backoff.count() == 0 || now - entry.startedAt >= kHealthyRun)
            entry.backoff = options.firstBackoff;
        else
            entry.backoff = std::min(entry.backoff * 2, options.maxBackoff);
        entry.restartAt = now + entry.backoff;
    }

    // On the queue: reaps what ended, kills what ignored SIGTERM, restarts
    // what is due, then watches what runs and waits for the next deadline.
    void run() {
        std::vector<RequestRef> finished;
        {
            std::lock_guard lock(mutex);
            // A pass that comes after the destructor's block must not touch the pidfds, which are
            // closed by then.
            if (stopping) return;
            for (auto& [id, entry] : entries) {
                if (entry.pid == 0) continue;
                if (entry.adopted) {
                    // Not our child: its end shows only as its pidfd turning readable.
                    pollfd ended{entry.pidfd, POLLIN, 0};
                    // The zero timeout only asks, so the mutex is not held while waiting.
                    if (entry.pidfd < 0 || ::poll(&ended, 1, 0) != 1) continue;
                    exits.erase(id);  // before its pidfd is closed
                    reaped(id, entry, std::nullopt, finished);
                    continue;
                }
                int status = 0;
                // Waits for this one pid, never for any child, so the exit statuses of the
                // application's other children stay for whoever started them.
                if (waitpid(entry.pid, &status, WNOHANG) != entry.pid) continue;
                exits.erase(id);  // before its pidfd is closed
                reaped(id, entry, status, finished);
            }
            auto now = Clock::now();
            for (auto& [id, entry] : entries) {
                // The signal does not settle the entry: pid stays set until a later pass, woken by
                // the pidfd, reaps the process and answers the waiting deactivations.
                if (entry.killAt && now >= *entry.killAt && entry.pid > 0) {
                    log::error("system extension " + id + " ignored SIGTERM; killing it");
                    signal(entry, SIGKILL);
                    entry.killAt.reset();
                }
                if (entry.restartAt && now >= *entry.restartAt && entry.activated && entry.pid == 0) {
                    std::string error;
                    if (!start(id, entry, &error)) {
                        log::error(error);
                        // Nothing ran, so there is no run time to judge and the wait just doubles:
                        // 4 s becomes 8 s, and zero becomes the first back-off, both capped by the
                        // maximum.
                        entry.backoff = std::min(std::max(entry.backoff * 2, options.firstBackoff), options.maxBackoff);
                        entry.restartAt = now + entry.backoff;
                    }
                }
            }
            // Both conditions matter: an entry with a pid still has to be reaped, and an activated
            // one still has its restart to come.
            std::erase_if(entries, [](const auto& e) { return !e.second.activated && e.second.pid == 0; });
            now = Clock::now();
            std::optional<Clock::duration> wait;
            for (const auto& [id, entry] : entries) {
                // Also picks up programs that submitRequest() or startActivatedExtensions()
                // started on other threads, which is one reason they call wake(). The count check
                // leaves an existing watch in place.
                if (entry.pidfd >= 0 && !exits.count(id))
                    exits[id] =
                        ipc::FdWatcher::shared().watch(entry.pidfd, EPOLLIN, queue, [this](uint32_t) { run(); });
                for (const auto& at : {entry.restartAt, entry.killAt}) {
                    if (!at) continue;
                    // A deadline that has already passed gives zero and so an immediate new pass.
                    // One further off than 60 s gives 60 s; that pass finds nothing due and sets
                    // the timer again.
                    const auto left =
                        std::clamp<Clock::duration>(*at - now, Clock::duration::zero(), std::chrono::seconds(60));
                    wait = wait ? std::min(*wait, left) : left;
                }
            }
            // Each pass replaces the timer, since the entries may have changed and the old
            // deadline may no longer exist.
            if (deadline) deadline->cancel();
            deadline = nullptr;
            if (wait) {
                deadline = dispatch::Timer::create(queue, Clock::duration::zero(), [this] { run(); }, *wait);
                deadline->start();
            }
        }
        // Outside the mutex: a delegate without a queue runs right here and may call the manager
        // again, which would otherwise lock up.
        for (const auto& request : finished) finish(request);
    }
};

Manager::Options Manager::defaultOptions() {
    Options options;
    // Empty when the program's own path cannot be read; activations then fail with a message
    // instead of searching from the root folder.
    options.extensionFolder = executableFolder();
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An XDG_DATA_HOME that is set but empty counts as unset.
    const std::string base = data && *data ? std::string(data) : std::string(home ? home : "") + "/.local/share";
    options.stateFile = base + "/Velorin/SystemExtensions.state";
    options.loopback.cardName = kLoopbackCardName;
    return options;
}

Manager& Manager::shared() {
    static Manager* manager = new Manager(defaultOptions());  // lives as long as the process
    return *manager;
}

Manager::Manager(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (!impl_->options.findServing) impl_->options.findServing = cmio::servingProvider;
    auto& loopback = impl_->options.loopback;
    if (loopback.helper.empty() && !impl_->options.extensionFolder.empty())
        loopback.helper = impl_->options.extensionFolder + "/" + kLoopbackHelperName;
    // Copied only now, after the helper's default path is filled in, because the job works from
    // its own copy.
    impl_->loopback->options = loopback;
    impl_->loopback->refusedFile = impl_->options.stateFile + ".refused";
}

// The programs are not signalled: they keep running, and a later manager can adopt them. A prompt
// still open is not disturbed either, since its thread shares ownership of the job.
Manager::~Manager() {
    // On the queue, where no watch or timer of the manager can be running.
    impl_->queue->sync([impl = impl_.get()] {
        std::lock_guard lock(impl->mutex);
        impl->stopping = true;
        impl->exits.clear();
        if (impl->deadline) impl->deadline->cancel();
        for (auto& [id, entry] : impl->entries)
            if (entry.pidfd >= 0) close(entry.pidfd);
    });
}

void Manager::submitRequest(const RequestRef& request) {
    if (!request) return;
    const std::string& id = request->identifier();
    if (!validIdentifier(id)) return fail(request, "not a valid extension identifier");
    const std::string path = impl_->pathOf(id);
    if (request->kind() == Request::Kind::activation) {
        // Tested before an entry exists, so a missing program is neither stored as activated nor
        // retried.
        if (impl_->options.extensionFolder.empty() || access(path.c_str(), X_OK) != 0)
            return fail(request, "the extension program " + path + " is missing or not executable");
        std::string error;
        {
            std::lock_guard lock(impl_->mutex);
            auto& entry = impl_->entries[id];
            entry.activated = true;
            // The SIGTERM sent earlier may still end the program. As the entry is activated again,
            // reaped() then plans a restart.
            entry.killAt.reset();  // an activation during a stop keeps it alive
            // Stored before the start is tried: a program that fails to start stays activated and
            // is tried again, now by run() and at the next launch by startActivatedExtensions().
            request->setStateWrite({true, impl_->saveState(id, true)});
            if (entry.pid == 0 && !impl_->start(id, entry, &error)) {
                entry.backoff = impl_->options.firstBackoff;
                entry.restartAt = std::chrono::steady_clock::now() + entry.backoff;
            }
        }
        impl_->wake();
        // The request fails at once, although the retries planned above go on; the node step is
        // left out.
        if (!error.empty()) return fail(request, error);
        return setUpLoopbackNode(request, true);
    }
    bool waiting = false;
    {
        std::lock_guard lock(impl_->mutex);
        auto it = impl_->entries.find(id);
        // The file is rewritten only if it lists the identifier, so deactivating an unknown one
        // writes nothing.
        const bool stored = impl_->loadState().count(id) > 0;
        if (it != impl_->entries.end()) {
            // Cleared under the same lock as the signal is sent, so the exit that follows cannot
            // be taken for a crash and restarted.
            it->second.activated = false;
            it->second.restartAt.reset();
            if (it->second.pid > 0) {
                Impl::signal(it->second, SIGTERM);
                it->second.killAt = std::chrono::steady_clock::now() + impl_->options.stopTimeout;
                // Answered by run() once the process has really ended. A second deactivation
                // meanwhile sends SIGTERM again, moves the kill deadline on and is answered
                // together with the first.
                it->second.waitingForExit.push_back(request);
                waiting = true;
            }
        }
        request->setStateWrite({true, stored ? impl_->saveState(id, false) : std::nullopt});
    }
    impl_->wake();
    // With no process to wait for, the deactivation is complete already, also for an identifier
    // that was never activated.
    if (!waiting) finish(request);
}

void Manager::startActivatedExtensions() {
    for (const auto& id : impl_->loadState()) {
        std::lock_guard lock(impl_->mutex);
        auto& entry = impl_->entries[id];
        entry.activated = true;
        std::string error;
        // There is no request to answer here, so a failed start, a missing program included, is
        // only logged and then retried by run() with growing waits.
        if (entry.pid == 0 && !impl_->start(id, entry, &error)) {
            log::error(error);
            entry.backoff = impl_->options.firstBackoff;
            entry.restartAt = std::chrono::steady_clock::now() + entry.backoff;
        }
    }
    impl_->wake();
}

void Manager::setUpLoopbackNode(const RequestRef& request, bool askedByUser) {
    if (!request) return;
    const auto job = impl_->loopback;
    const auto& options = job->options;
    // An empty card name means that no node is wanted, which counts as success just like a node
    // that exists.
    if (options.cardName.empty() || job->findNode()) return finish(request);
    if (askedByUser) {
        // Someone who switches the output on is asked again, whatever was refused before; the mark
        // only holds back calls nobody asked for.
        job->markRefused(false);
    } else if (access(job->refusedFile.c_str(), F_OK) == 0) {
        log::info("no v4l2loopback node \"" + options.cardName +
                  "\": the administrator prompt was refused before, so it is asked again only when the camera "
                  "output is switched on");
        return;
    }
    // What would fail anyway is ruled out from here on, before anyone is asked for a password.
    if (!loopbackModuleInstalled(options.root)) return fail(request, moduleMissingMessage(), Request::Failure::moduleMissing);
    // With the module loaded by someone else and our files written before,
    // an administrator could do nothing more than a restart does.
    if (loopbackModuleLoaded(options.root) &&
        fileHolds(options.root + kModprobeConfig, modprobeConfigText()) &&
        fileHolds(options.root + kModulesLoadConfig, modulesLoadConfigText()))
        return fail(request, loadedElsewhereMessage(), Request::Failure::loadedUnderAnotherName);
    if (options.helper.empty() || access(options.helper.c_str(), X_OK) != 0)
        return fail(request, "the set-up program " + options.helper + " is missing or not executable");
    bool running = false;
    {
        std::lock_guard lock(job->mutex);
        // Tested and appended under one lock, so two requests arriving together cannot both find
        // the list empty and open two prompts.
        running = !job->waiting.empty();
        job->waiting.push_back(request);
    }
    // Goes out before the thread starts, so the request that opens the prompt has this notice on
    // its way ahead of the final answer.
    deliver(request, [](RequestDelegate& d, const Request& r) { d.requestNeedsUserApproval(r); });
    if (running) return;  // the open prompt answers this request too
    log::info("asking the administrator to set up the v4l2loopback node \"" + options.cardName + "\"");
    // A detached thread, because the prompt may stay open as long as the person likes and must
    // block neither the caller nor the manager's queue.
    std::thread([job] { job->prompt(); }).detach();
}

pid_t Manager::pidOf(const std::string& identifier) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->entries.find(identifier);
    // Zero covers both an unknown identifier and an activated program that is waiting for its
    // restart; isActivated() tells them apart.
    return it == impl_->entries.end() ? 0 : it->second.pid;
}

bool Manager::isActivated(const std::string& identifier) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->entries.find(identifier);
    return it != impl_->entries.end() && it->second.activated;
}

}  // namespace velorin::sysext
