// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog that adds a web page by its address (a new model per window).
//
// With setStartsWebEngine(true) (the application sets it) the dialog starts
// the web engine just after its first frame is on the screen, while the user
// types: the engine's start holds the GUI thread a tenth of a second or more,
// which would otherwise come on top of the first web page's own start. Off
// by default, so the views' tests start no browser.

#include "ui/pickers/AddressAddDialog.h"
#include "ui/pickers/models/WebBrowserBackgroundViewModel.h"

namespace velorin::ui {

class WebBrowserBackgroundView : public AddressAddDialog {
    Q_OBJECT

public:
    explicit WebBrowserBackgroundView(QWidget* parent = nullptr);

    WebBrowserBackgroundViewModel& model() { return *model_; }

    static void setStartsWebEngine(bool starts);

protected:
    bool event(QEvent* event) override;

private:
    WebBrowserBackgroundView(WebBrowserBackgroundViewModel* model, QWidget* parent);

    WebBrowserBackgroundViewModel* model_;
    bool painted_ = false;
};

}  // namespace velorin::ui
