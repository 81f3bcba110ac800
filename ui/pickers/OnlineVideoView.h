// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The dialog that adds an online video by the address of its file (a new model per window).

#include "ui/pickers/AddressAddDialog.h"
#include "ui/pickers/models/OnlineVideoViewModel.h"

namespace velorin::ui {

class OnlineVideoView : public AddressAddDialog {
    Q_OBJECT

public:
    explicit OnlineVideoView(QWidget* parent = nullptr);

    OnlineVideoViewModel& model() { return *model_; }

private:
    OnlineVideoView(OnlineVideoViewModel* model, QWidget* parent);

    OnlineVideoViewModel* model_;
};

}  // namespace velorin::ui
