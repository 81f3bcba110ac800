// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/EmbeddedWebViewCoordinator.h"

#include <QAuthenticator>
#include <QWebEngineCertificateError>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineRegisterProtocolHandlerRequest>

#include "platform/log/Log.h"
#include "ui/pickers/UntrustedWebProfile.h"

namespace velorin::ui {

// Answers what a web page asks of its host with a refusal, and reports finished navigations to the
// model. Requests that Qt sends as signals are connected in the constructor; those it makes
// through virtual functions are overridden below. Both kinds go through refused(), which counts
// and logs them. A load that ends well goes to navigationFinished(), which fills in the title, the
// link and then the finished flag.
EmbeddedWebView::Coordinator::Coordinator(std::shared_ptr<WebViewModel> viewModel, QObject* parent)
    : QWebEnginePage(untrustedWebProfile(), parent), viewModel_(std::move(viewModel)) {
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (ok) navigationFinished();
    });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                refused("a permission");
                // The request stays open until it is answered, so the denial is given explicitly.
                setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this, [this](QWebEngineFullScreenRequest request) {
        refused("full screen");
        request.reject();
    });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [this](QWebEngineRegisterProtocolHandlerRequest request) {
                refused("a protocol handler");
                request.reject();
            });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this, [this](QWebEngineFileSystemAccessRequest request) {
        refused("file system access");
        request.reject();
    });
    connect(this, &QWebEnginePage::authenticationRequired, this, [this](const QUrl&, QAuthenticator* authenticator) {
        refused("authentication");
        *authenticator = QAuthenticator();  // a null authenticator cancels
    });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [this](const QUrl&, QAuthenticator* authenticator, const QString&) {
                refused("proxy authentication");
                *authenticator = QAuthenticator();
            });
    connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
        refused("a page with a certificate error");
        // The signal hands over a const reference and rejecting is not const; the copy shares the
        // state of the original, so rejecting it settles the error.
        auto rejected = error;
        rejected.rejectCertificate();
    });
}

// Static, so that EmbeddedWebView::load() puts an address to the same test before a request
// starts. "HTTPS" passes; "file" and "data" do not.
bool EmbeddedWebView::Coordinator::allowedNavigation(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The main-frame argument is ignored, so a frame inside the page is held to the same schemes.
bool EmbeddedWebView::Coordinator::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    if (allowedNavigation(url)) return true;
    refused("a navigation to another scheme");
    return false;
}

// Null tells Qt that no window takes the request.
QWebEnginePage* EmbeddedWebView::Coordinator::createWindow(WebWindowType) {
    refused("a new window");
    return nullptr;
}

// An empty list counts as a cancelled choice.
QStringList EmbeddedWebView::Coordinator::chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) {
    refused("a file dialog");
    return {};
}

// Leaving out the base class call keeps Qt's own message box from appearing.
void EmbeddedWebView::Coordinator::javaScriptAlert(const QUrl&, const QString&) { refused("an alert"); }

bool EmbeddedWebView::Coordinator::javaScriptConfirm(const QUrl&, const QString&) {
    refused("a confirmation");
    return false;
}

// With false the result is not used, so it is left unwritten; the page sees a cancelled prompt.
bool EmbeddedWebView::Coordinator::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) {
    refused("a prompt");
    return false;
}

void EmbeddedWebView::Coordinator::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                                            const QString&) {
    // A page's console is its own affair; nothing of it reaches the log.
}

// Callers pass fixed words that complete the log line, so no text from the page gets into it.
void EmbeddedWebView::Coordinator::refused(const char* what) {
    ++refusals_;
    log::info(std::string("Web page: refused ") + what);
}

void EmbeddedWebView::Coordinator::navigationFinished() {
    const QString pageTitle = title();
    // A page without a title leaves the model as it was, finished flag included.
    if (pageTitle.isEmpty()) return;
    viewModel_->setPageTitle(pageTitle.toStdString());
    const QUrl address = url();
    if (address.isEmpty()) return;
    viewModel_->setLink(address.toString(QUrl::FullyEncoded).toStdString());
    // Set last, so whoever reacts to the flag finds the new title and link in place.
    viewModel_->setDidFinishLoading(true);
}

}  // namespace velorin::ui
