// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The web page source as the home view shows it: the model's page in one web
// view, each update handing a snapshot to `capture` (on the GUI thread).
// The view is updated whenever its model announces a change, and, once it
// follows a controller, at every change of the published state of the
// controller and of the models it owns (the camera frame included).

#include <QWidget>

#include <memory>

#include "home/HomeViewModel.h"
#include "ui/pickers/EmbeddedWebView.h"
#include "ui/pickers/models/WebViewModel.h"

namespace velorin::ui {

class SafariWebView : public QWidget {
    Q_OBJECT
public:
    SafariWebView(EmbeddedWebView::Capture capture, std::shared_ptr<WebViewModel> model, QWidget* parent = nullptr);

    const std::shared_ptr<WebViewModel>& model() const { return model_; }
    EmbeddedWebView* bridge() const { return bridge_; }

    // Every published property of `controller` and of its models, and every
    // change inside an item they list, updates the view.
    void followController(const HomeViewModel& controller);

public Q_SLOTS:
    void updateView();

private:
    void followPublished(const QObject& model);

    std::shared_ptr<WebViewModel> model_;
    EmbeddedWebView* bridge_ = nullptr;
};

// The home view's web page layer: a SafariWebView of the backgrounds model's
// web address whose snapshots become the background, following the controller.
// Made once per web background (when playWebbrowser turns true).
SafariWebView* makeWebPageSource(const HomeViewModelRef& homeVM, QWidget* parent = nullptr);

}  // namespace velorin::ui
