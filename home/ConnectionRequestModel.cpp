// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ConnectionRequestModel.h"

#include <QPointer>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// The model that opened the consent window last. Main thread only.
QPointer<ConnectionRequestModel>& owner() {
    // QPointer turns null when the model is destroyed, so consentOwner() returns null instead of a
    // dangling pointer.
    static QPointer<ConnectionRequestModel> model;
    return model;
}

}  // namespace

ConnectionRequestModel::ConnectionRequestModel(Hooks hooks) : hooks_(std::move(hooks)) {}

ConnectionRequestModel::~ConnectionRequestModel() {
    if (consentObserver_) notify::NotificationCenter::defaultCenter().removeObserver(consentObserver_);
}

void ConnectionRequestModel::observeConsent() {
    if (consentObserver_) return;
    // The block captures this guarded pointer rather than `this`, so a notice delivered after the
    // model is gone stops at the check.
    QPointer<ConnectionRequestModel> self(this);
    consentObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::askConnection, dispatch::Queue::main(), [self](const notify::Notification& note) {
            if (!self) return;
            // The pointer form of any_cast gives null on a type mismatch instead of throwing; only
            // an object stored as exactly std::string passes.
            auto ip = std::any_cast<std::string>(&note.object);
            if (!ip) {
                log::error("connection consent without an address; ignored");
                return;
            }
            self->allowConnection(*ip);
        });
}

ConnectionRequestModel* ConnectionRequestModel::consentOwner() { return owner().data(); }

std::string ConnectionRequestModel::pendingConnectName() {
    const auto* model = consentOwner();
    return model && model->pendingRequest_ ? model->pendingRequest_->deviceName : std::string();
}

std::string ConnectionRequestModel::pendingConnectIp() {
    const auto* model = consentOwner();
    return model && model->pendingRequest_ ? model->pendingRequest_->ip : std::string("default");
}

void ConnectionRequestModel::askToConnect(const DeviceRef& device) {
    if (!device || device->ip.empty()) return;
    // A request that replaces an unanswered one frees the registry for it.
    if (pendingRequest_ && pendingRequest_->ip != device->ip) hooks_.declineRequest(pendingRequest_);
    // A repeat from the same address replaces the request without a decline.
    pendingRequest_ = device;
    // Set before the signal and the window hook, so code they run already finds this model through
    // consentOwner().
    owner() = this;
    // A consent window still open for an earlier request closes.
    Q_EMIT pendingRequestChanged();
    hooks_.openConsentWindow();
}

DeviceRef ConnectionRequestModel::settle() {
    // The member is emptied before the signal, so slots see no pending request, while the caller
    // still holds the ended one for its hook.
    auto request = std::move(pendingRequest_);
    pendingRequest_.reset();
    Q_EMIT pendingRequestChanged();
    return request;
}

void ConnectionRequestModel::allowConnection(const std::string& ip) {
    if (!pendingRequest_ || pendingRequest_->ip != ip) {
        log::error("consent for " + ip + " matches no pending connection request; ignored");
        return;
    }
    // settle() runs before the hook is entered, so a second agreement for the same address finds
    // nothing pending and sends nothing.
    hooks_.sendConsent(settle());
}

void ConnectionRequestModel::declineConnection(const std::string& ip) {
    // Once consent was given nothing is pending, so a later decline for that address ends here and
    // does not undo it.
    if (!pendingRequest_ || pendingRequest_->ip != ip) return;
    hooks_.declineRequest(settle());
}

}  // namespace velorin
