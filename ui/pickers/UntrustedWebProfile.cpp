// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/UntrustedWebProfile.h"

#include <QCoreApplication>
#include <QWebEngineDownloadRequest>
#include <QWebEngineSettings>

#include "platform/log/Log.h"
#include "ui/pickers/SchemeInterceptor.h"

namespace velorin::ui {

// Builds one off-the-record browser profile on the first call and hands the same pointer to every
// later caller. The static initialiser runs once, so the interceptor, the download handler and the
// restrictive settings are all in place before anyone receives the profile. The application object
// is its parent: it must exist before the first call, and the pointer must not be used once that
// object is destroyed.
QWebEngineProfile* untrustedWebProfile() {
    static QWebEngineProfile* profile = [] {
        // No storage name: off the record.
        auto* made = new QWebEngineProfile(QCoreApplication::instance());
        made->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        made->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        made->setSpellCheckEnabled(false);
        // The profile does not take ownership of an interceptor, so making it a child of the
        // profile gives it the same lifetime.
        made->setUrlRequestInterceptor(new SchemeInterceptor(made));
        QObject::connect(made, &QWebEngineProfile::downloadRequested, made, [](QWebEngineDownloadRequest* download) {
            log::info("Web page: a download refused");
            download->cancel();
        });
        // These are the defaults for pages of this profile; a page's own settings can still
        // override them one by one.
        QWebEngineSettings* settings = made->settings();
        settings->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
        settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
        settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
        settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
        settings->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
        settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
        settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
        settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
        settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
        settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
        // The one attribute here that restricts by being on: WebRTC then keeps to public
        // interfaces and does not reveal local addresses to the page.
        settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
        settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
        settings->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
        settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
        return made;
    }();
    return profile;
}

}  // namespace velorin::ui
