// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/WebBrowserBackgroundView.h"

#include "ui/pickers/AddressField.h"

namespace velorin::ui {
namespace {

// The model outlives no window: it is made before the dialog and owned by it.
WebBrowserBackgroundViewModel* newWebBrowserModel() { return new WebBrowserBackgroundViewModel; }

}  // namespace

WebBrowserBackgroundView::WebBrowserBackgroundView(QWidget* parent) : WebBrowserBackgroundView(newWebBrowserModel(), parent) {}

WebBrowserBackgroundView::WebBrowserBackgroundView(WebBrowserBackgroundViewModel* model, QWidget* parent)
    : AddressAddDialog({"ic_webpage", "add_webbrowser_title", "add_webbrowser_des", "webbrowser_tip"},
                       {[model] { return model->webUrl(); }, [model](const QString& text) { model->setWebUrl(text); }},
                       [model] { return model->add(); }, parent),
      model_(model) {
    model_->setParent(this);
    connect(model_, &WebBrowserBackgroundViewModel::webUrlChanged, this, [this] { addressField()->refresh(); });
}

}  // namespace velorin::ui
