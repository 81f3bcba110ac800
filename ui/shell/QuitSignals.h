// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM and SIGINT end the application's event loop as Quit does: the
// handler only writes a byte to a pipe, and the loop reads it and quits.

#include <QObject>

class QSocketNotifier;

namespace velorin::ui {

class QuitSignals : public QObject {
    Q_OBJECT
public:
    // One at a time per process; make it on the GUI thread.
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

private:
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace velorin::ui
