// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The page of the web page source, the navigation delegate of its bridge:
// after a finished navigation it writes the page's title and address to the
// model. Pages come from anywhere, so it trusts none:
// - only http and https navigations load, in every frame (no file: reads,
//   no scheme handed to the desktop);
// - every permission (camera, microphone, location, notifications, screen
//   capture, mouse lock) is denied;
// - no file dialog, no new window, no full screen; JavaScript dialogs are
//   silent; authentication is cancelled and certificate errors rejected.

#include <QWebEnginePage>

#include <memory>

#include "ui/pickers/EmbeddedWebView.h"

namespace velorin::ui {

class EmbeddedWebView::Coordinator : public QWebEnginePage {
public:
    Coordinator(std::shared_ptr<WebViewModel> viewModel, QObject* parent);

    static bool allowedNavigation(const QUrl& url);

    // Refusals the page asked for and got (tests, logs).
    int refusals() const { return refusals_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    QStringList chooseFiles(FileSelectionMode mode, const QStringList& oldFiles,
                            const QStringList& acceptedMimeTypes) override;
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    void refused(const char* what);
    void navigationFinished();

    std::shared_ptr<WebViewModel> viewModel_;
    int refusals_ = 0;
};

}  // namespace velorin::ui
