// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/SafariWebView.h"

#include <QVBoxLayout>
#include <QWebEngineView>

#include "ui/base/PublishedFollower.h"

namespace velorin::ui {

// Fills a widget with one embedded web view and keeps it in step with its model. The follower, a
// child of this widget, runs updateView() when the model announces a change, and that passes the
// call on to the bridge; callers can use the same slot.
SafariWebView::SafariWebView(EmbeddedWebView::Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("SafariWebView"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The member is handed on, as the parameter `model` was moved from above and is empty by now.
    bridge_ = new EmbeddedWebView(model_, std::move(capture), new QWebEngineView, this);
    layout->addWidget(bridge_);
    (new PublishedFollower([this] { updateView(); }, this))->follow(*model_);
}

void SafariWebView::updateView() { bridge_->updateView(); }

}  // namespace velorin::ui
