// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Counts the paint events of the widgets it is installed on
// (include as "tests/ui/support/PaintCounter.h").

#include <QEvent>
#include <QObject>

#include <map>

namespace velorin::testing {

class PaintCounter : public QObject {
public:
    std::map<QObject*, int> paints;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints[watched];
        return false;
    }
};

}  // namespace velorin::testing
