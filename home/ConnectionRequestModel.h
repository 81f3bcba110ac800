// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A phone's request to connect, waiting for the user's answer: the phone the
// consent window names, and the answer, which sends the consent to that
// phone alone or frees the device registry for other phones' requests. A
// request that comes while one waits replaces it. The controller owns it and
// gives it the registry's side and the window route; the consent window,
// which its route builds alone, finds the model through consentOwner() and
// binds to it.
//
// Main thread only.

#include <QObject>
#include <functional>
#include <string>

#include "core/Device.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

class ConnectionRequestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velorin::DeviceRef pendingRequest READ pendingRequest NOTIFY pendingRequestChanged)

public:
    struct Hooks {
        // The consent datagram to the request's phone.
        std::function<void(const DeviceRef&)> sendConsent;
        // The request is over without consent: the registry takes other
        // phones' requests again.
        std::function<void(const DeviceRef&)> declineRequest;
        // Opens the consent window.
        std::function<void()> openConsentWindow;
    };

    explicit ConnectionRequestModel(Hooks hooks);
    ~ConnectionRequestModel() override;

    // The consent window's agree notice, whose object is the phone's address
    // text; registered once, removed with the model.
    void observeConsent();

    // A phone asked for the camera: its request waits and the consent window
    // opens. A device without an address is ignored.
    void askToConnect(const DeviceRef& device);
    // The user agreed for `ip`: the consent goes to the phone of the pending
    // request, once, and only when `ip` is that request's address.
    void allowConnection(const std::string& ip);
    // The user refused `ip`'s request, or closed its window: nothing is sent.
    // Nothing happens when `ip` is not the pending request's address.
    void declineConnection(const std::string& ip);
    // The request waiting for the user's answer; none once it was answered.
    const DeviceRef& pendingRequest() const { return pendingRequest_; }

    // The model that opened the consent window last (none before, or once it
    // is gone).
    static ConnectionRequestModel* consentOwner();
    // Its request's phone name, and the address agreeing posts ("default"
    // when none waits).
    static std::string pendingConnectName();
    static std::string pendingConnectIp();

Q_SIGNALS:
    // The pending request was replaced or answered.
    void pendingRequestChanged();

private:
    // Ends the pending request and announces it; the ended request is returned.
    DeviceRef settle();

    Hooks hooks_;
    DeviceRef pendingRequest_;
    notify::Token consentObserver_;
};

}  // namespace velorin
