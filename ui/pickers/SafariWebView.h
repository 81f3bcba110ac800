// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page source inside the web page's process (WebPageHost): the
// model's page in one web view, each update handing a snapshot to `capture`
// (on the GUI thread). The view is updated whenever its model announces a
// change; the application asks for the other updates (WebPageLayer).

#include <QWidget>

#include <memory>

#include "ui/pickers/EmbeddedWebView.h"
#include "ui/pickers/models/WebViewModel.h"

namespace velorin::ui {

class SafariWebView : public QWidget {
    Q_OBJECT
public:
    SafariWebView(EmbeddedWebView::Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<WebViewModel>& model() const { return model_; }
    EmbeddedWebView* bridge() const { return bridge_; }

public Q_SLOTS:
    void updateView();

private:
    std::shared_ptr<WebViewModel> model_;
    EmbeddedWebView* bridge_ = nullptr;
};

}  // namespace velorin::ui
