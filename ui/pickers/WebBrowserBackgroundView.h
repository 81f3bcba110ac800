// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog that adds a web page by its address (a new model per window).

#include "ui/pickers/AddressAddDialog.h"
#include "ui/pickers/models/WebBrowserBackgroundViewModel.h"

namespace velorin::ui {

class WebBrowserBackgroundView : public AddressAddDialog {
    Q_OBJECT

public:
    explicit WebBrowserBackgroundView(QWidget* parent = nullptr);

    WebBrowserBackgroundViewModel& model() { return *model_; }

private:
    WebBrowserBackgroundView(WebBrowserBackgroundViewModel* model, QWidget* parent);

    WebBrowserBackgroundViewModel* model_;
};

}  // namespace velorin::ui
