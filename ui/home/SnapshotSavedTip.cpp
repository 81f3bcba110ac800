// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SnapshotSavedTip.h"

#include <QPointer>
#include <QVBoxLayout>

#include "platform/desktop/Desktop.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/home/ToolButtons.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/QDButton.h"

namespace velorin::ui {
namespace {

constexpr int kEnds = 8;
constexpr int kSides = 16;

}  // namespace

void SnapshotSavedTip::revealSnapshot(const HomeViewModel& model) {
    if (const auto path = model.snapshotRecord()->currentSnapshottPath()) desktop::revealFile(*path);
}

SnapshotSavedTip::SnapshotSavedTip(const HomeViewModelRef& model, QWidget* anchor)
    : Popover(anchor, Side::below, [records = QPointer<SnapshotRecordModel>(&model->snapshotRecordModel())] {
          if (records) records->setShowSnapshotSuccessTip(false);
      }) {
    setObjectName(QStringLiteral("snapshotSavedTip"));
    // The snapshot button does not open the tip, it takes a snapshot: a
    // press on it closes the tip and takes the next one.
    setAnchorPressGoesOn(true);
    const QFont font = ui::font(TextStyle::body);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSides, kEnds, kSides, kEnds);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->addWidget(textLabel(Resources::text("snapshot_success"), font, QD_Color::qd_white(), this), 0,
                      Qt::AlignHCenter);
    std::weak_ptr<HomeViewModel> weak = model;
    view_ = linkButton(
        Resources::text("snapshot_view"),
        [weak] {
            if (auto m = weak.lock()) revealSnapshot(*m);
        },
        4, this);
    view_->setObjectName(QStringLiteral("snapshotView"));
    column->addWidget(view_, 0, Qt::AlignHCenter);
}

}  // namespace velorin::ui
