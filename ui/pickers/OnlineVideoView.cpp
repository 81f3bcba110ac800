// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/OnlineVideoView.h"

#include "ui/pickers/AddressField.h"

namespace velorin::ui {
namespace {

// The model outlives no window: it is made before the dialog and owned by it.
OnlineVideoViewModel* newModel() { return new OnlineVideoViewModel; }

}  // namespace

OnlineVideoView::OnlineVideoView(QWidget* parent) : OnlineVideoView(newModel(), parent) {}

OnlineVideoView::OnlineVideoView(OnlineVideoViewModel* model, QWidget* parent)
    : AddressAddDialog({"ic_onlinevideo_1", "add_online_video_title", "add_online_video_des", "online_video_tip"},
                       {[model] { return model->videoUrl(); }, [model](const QString& text) { model->setVideoUrl(text); }},
                       [model] { return model->add(); }, parent),
      model_(model) {
    model_->setParent(this);
    connect(model_, &OnlineVideoViewModel::videoUrlChanged, this, [this] { addressField()->refresh(); });
}

}  // namespace velorin::ui
