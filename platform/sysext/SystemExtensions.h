// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Activation and deactivation of the camera extension program. An activated
// extension is a child process started detached (its own session) from its
// fixed path in the application's folder, with an argument vector; it is
// started again with back-off whenever it exits, started at launch when the
// stored state says it is activated, and stopped with SIGTERM to the pid that
// was started. The activation state is kept in the application's data folder.
// Results go to the request's delegate, on the request's queue.
//
// The extension outlives the application. Before anything is started, a copy
// of the same program that already serves (left by an earlier run) is taken
// over instead: it is watched, restarted and stopped as a started one is.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

#include "platform/dispatch/Queue.h"

namespace velorin::sysext {

enum class ReplacementAction { cancel = 0, replace = 1 };
enum class RequestResult { completed = 0, willCompleteAfterReboot = 1 };

struct ExtensionProperties {
    std::string bundleIdentifier;
    std::string path;
};

class Request;
using RequestRef = std::shared_ptr<Request>;

class RequestDelegate {
public:
    virtual ~RequestDelegate() = default;
    virtual ReplacementAction actionForReplacingExtension(const Request& request, const ExtensionProperties& existing,
                                                          const ExtensionProperties& extension) = 0;
    virtual void requestNeedsUserApproval(const Request& request) = 0;
    virtual void didFinishWithResult(const Request& request, RequestResult result) = 0;
    virtual void didFailWithError(const Request& request, const std::string& error) = 0;
};

class Request {
public:
    enum class Kind { activation, deactivation };
    // Why a request failed, for the reasons a person can act on.
    enum class Failure { none, other, moduleMissing, loadedUnderAnotherName, approvalRefused, nodeMissing };
    // Results are delivered on `queue` (without one, on the manager's thread).
    static RequestRef activationRequest(std::string identifier, dispatch::QueueRef queue);
    static RequestRef deactivationRequest(std::string identifier, dispatch::QueueRef queue);

    Kind kind() const { return kind_; }
    const std::string& identifier() const { return identifier_; }
    const dispatch::QueueRef& queue() const { return queue_; }
    // Set before didFailWithError is delivered.
    Failure failure() const { return failure_; }
    void setFailure(Failure failure) { failure_ = failure; }
    // What keeping the activation state for the next launch came to, set
    // before a result is delivered: `done` once the request stored it (or
    // found the stored state saying so already), with the system's words in
    // `failure` when the file could not be written (the state holds for
    // this run only).
    struct StateWrite {
        bool done = false;
        std::optional<std::string> failure;
    };
    const StateWrite& stateWrite() const { return stateWrite_; }
    void setStateWrite(StateWrite write) { stateWrite_ = std::move(write); }
    std::weak_ptr<RequestDelegate> delegate;

    Request(Kind kind, std::string identifier, dispatch::QueueRef queue)
        : kind_(kind), identifier_(std::move(identifier)), queue_(std::move(queue)) {}

private:
    Kind kind_;
    std::string identifier_;
    dispatch::QueueRef queue_;
    Failure failure_ = Failure::none;
    StateWrite stateWrite_;
};

class Manager {
public:
    struct Options {
        std::string extensionFolder;  // where the extension programs lie
        std::string stateFile;        // the activated identifiers, one a line
        std::chrono::milliseconds firstBackoff{500};
        std::chrono::milliseconds maxBackoff{30000};
        std::chrono::milliseconds stopTimeout{3000};  // SIGTERM, then SIGKILL
        // The pid of a process already serving extension `id`, or 0; it is
        // taken over only when it runs the extension's program. Default: the
        // server of the camera provider of that name (cmio::servingProvider).
        std::function<pid_t(const std::string& id)> findServing;
        // The v4l2loopback node other programs read the camera through. An
        // activation finishes at once when the node is there; otherwise it
        // asks for approval and runs `helper` as administrator, then finishes
        // when the node appears or fails with the reason.
        struct Loopback {
            std::string cardName;  // empty: activations set up no node
            std::string root = "/";  // the machine's folders (/dev, /sys, /etc, /lib/modules)
            std::string helper;      // default: the helper beside the extension programs
            std::function<std::optional<std::string>()> findNode;  // default: the V4L2 scan of root/dev
            std::chrono::milliseconds nodeWait{10000};  // for the node after the helper succeeded
        } loopback;
    };
    // The application's manager: programs beside the running executable, the
    // state in $XDG_DATA_HOME/Velorin (default ~/.local/share/Velorin), the
    // node "Velorin IO" set up by the helper beside the application.
    static Manager& shared();
    explicit Manager(Options options);
    ~Manager();  // leaves running extensions running
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    void submitRequest(const RequestRef& request);
    // Starts every extension the stored state lists (application launch).
    void startActivatedExtensions();
    // Sets up the node for an activated extension; the result goes to the
    // request's delegate. `askedByUser` (the person switched the output on)
    // asks for approval even after a refused prompt; at launch a refused
    // prompt is not asked again and nothing is delivered.
    void setUpLoopbackNode(const RequestRef& request, bool askedByUser);
    // The running pid of an extension (started or taken over), or 0.
    pid_t pidOf(const std::string& identifier) const;
    bool isActivated(const std::string& identifier) const;

    static Options defaultOptions();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::sysext
