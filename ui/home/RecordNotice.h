// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The notice over the top of the preview that a recording stopped (or did
// not start) and why, and what became of its file: shown while the
// snapshot-record model's recordNotice holds a text, until its close link
// empties it or a new recording starts. It stays until then, so a person who
// was not looking still learns of it; it takes no input beyond its link.

#include <QPointer>

#include "home/SnapshotRecordModel.h"
#include "ui/home/PreviewNotice.h"

namespace velorin::ui {

class QDButton;

class RecordNotice : public PreviewNotice {
    Q_OBJECT

public:
    // Lies over the top of `over` (the preview), in its parent.
    RecordNotice(SnapshotRecordModel& records, QWidget* over);

    QDButton* closeButton() const { return close_; }

private:
    void follow();

    QPointer<SnapshotRecordModel> records_;
    QDButton* close_;
};

}  // namespace velorin::ui
