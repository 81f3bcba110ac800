// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/home/SnapshotSavedTip.h"

#include <QFileInfo>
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
// The line under a failure wraps at this width.
constexpr int kDetailWidth = 260;

}  // namespace

void SnapshotSavedTip::revealSnapshot(const HomeViewModel& model,
                                      std::function<void(bool shown, const std::string& path)> done) {
    const auto path = model.snapshotRecord()->currentSnapshottPath();
    if (!path) return;
    desktop::revealFileAsync(*path, [done = std::move(done), file = *path](bool shown) {
        if (done) done(shown, file);
    });
}

std::pair<QString, QString> SnapshotSavedTip::texts(const SnapshotResult& result) {
    const QFileInfo file(QString::fromStdString(result.path));
    using Outcome = SnapshotResult::Outcome;
    switch (result.outcome) {
    // The name it was saved under: the time, as the folder's disk takes it.
    case Outcome::saved: return {Resources::text("snapshot_success"), file.fileName()};
    case Outcome::nothingToSave:
        return {Resources::text("snapshot_nothing_title"), Resources::text("snapshot_nothing_body")};
    case Outcome::unknownFormat:
        return {Resources::text("snapshot_failed"), Resources::text("snapshot_failed_format").arg(file.suffix())};
    case Outcome::notEncoded:
        return {Resources::text("snapshot_failed"), Resources::text("snapshot_failed_encode").arg(file.suffix())};
    case Outcome::notWritten:
        return {Resources::text("snapshot_failed"),
                Resources::text("snapshot_failed_write").arg(file.path(), QString::fromStdString(result.cause))};
    }
    return {};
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
    title_ = textLabel({}, font, QD_Color::qd_white(), this);
    title_->setObjectName(QStringLiteral("snapshotTitle"));
    column->addWidget(title_, 0, Qt::AlignHCenter);
    detail_ = textLabel({}, font, QD_Color::qd_white_1(), this);
    detail_->setObjectName(QStringLiteral("snapshotDetail"));
    detail_->setWordWrap(true);
    detail_->setAlignment(Qt::AlignHCenter);
    detail_->setFixedWidth(kDetailWidth);
    column->addWidget(detail_, 0, Qt::AlignHCenter);
    std::weak_ptr<HomeViewModel> weak = model;
    QPointer<SnapshotSavedTip> tip(this);
    view_ = linkButton(
        Resources::text("snapshot_view"),
        [weak, tip] {
            auto m = weak.lock();
            if (!m) return;
            revealSnapshot(*m, [tip](bool shown, const std::string& path) {
                // A break may come after each "/" of a long path.
                if (!shown && tip)
                    tip->showDetail(Resources::text("snapshot_not_shown")
                                        .arg(QString::fromStdString(path).replace(QLatin1Char('/'), QStringLiteral("/\u200B"))));
            });
        },
        4, this);
    view_->setObjectName(QStringLiteral("snapshotView"));
    column->addWidget(view_, 0, Qt::AlignHCenter);

    // The texts are in place before the model raises the notice's flag.
    SnapshotRecordModel* records = &model->snapshotRecordModel();
    connect(records, &SnapshotRecordModel::snapshotResultChanged, this,
            [this, records] { showResult(records->snapshotResult()); });
    showResult(records->snapshotResult());
}

void SnapshotSavedTip::showResult(const SnapshotResult& result) {
    const auto [title, detail] = texts(result);
    title_->setText(title);
    view_->setVisible(result.saved());
    showDetail(detail);
}

void SnapshotSavedTip::showDetail(const QString& detail) {
    detail_->setText(detail);
    // A fixed width wraps, but a centred item gets its size hint: give the lines their height.
    detail_->setMinimumHeight(detail.isEmpty() ? 0 : detail_->heightForWidth(kDetailWidth));
    detail_->setVisible(!detail.isEmpty());
    if (isVisible()) place();
}

QString SnapshotSavedTip::title() const { return title_->text(); }

QString SnapshotSavedTip::detail() const { return detail_->isHidden() ? QString() : detail_->text(); }

}  // namespace velorin::ui
