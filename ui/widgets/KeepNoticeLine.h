// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line of a window or panel that says a change made there could not be
// kept for the next start (its model's notice, see home/UnkeptChanges.h):
// body text in the warning colour, wrapped, shown as plain text; hidden
// while there is none. After the notice it tells what that means and how to
// keep the change; a narrow panel's brief line leaves that to its tool tip.

#include <QLabel>

#include <string>

namespace velorin::ui {

class KeepNoticeLine : public QLabel {
    Q_OBJECT
public:
    enum class Form { explained, brief };
    explicit KeepNoticeLine(QWidget* parent, Form form = Form::explained);

    void setNotice(const std::string& notice);

    // Shows the model's notice now and at each announcement of `changed`,
    // as long as both live.
    template <class Model>
    void follow(Model* model, const std::string& (Model::*notice)() const, void (Model::*changed)()) {
        setNotice((model->*notice)());
        connect(model, changed, this, [this, model, notice] { setNotice((model->*notice)()); });
    }

private:
    Form form_;
};

}  // namespace velorin::ui
