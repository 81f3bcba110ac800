// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The consent sheet of the route "requireconnectview": a phone asks to
// connect, the sheet names it and offers agree and refuse.
//
// The sheet is bound to the request it was opened for: it copies the pending
// name and address when it is built, shows that name (as plain text) and
// agree posts that address. When the connection-request model's pending
// request changes (answered, or replaced by another phone's), the sheet
// closes. Refusing, or closing the window, sends the phone nothing; it frees
// the registry so the next phone's request can ask at once.

#include <QPointer>
#include <QString>

#include <memory>
#include <string>

#include "home/ConnectionRequestModel.h"
#include "ui/widgets/QDButton.h"

class QLabel;

namespace velorin::ui {

class RequireConnectView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 180;

    explicit RequireConnectView(QWidget* parent = nullptr);
    ~RequireConnectView() override;

    const std::string& deviceName() const { return name_; }
    const std::string& deviceIp() const { return ip_; }
    QLabel* description() const { return description_; }
    QDButton* agreeButton() const { return agree_; }
    QDButton* refuseButton() const { return refuse_; }

    // The buttons' actions.
    void agree();
    void refuse();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Closes the window (or hides the sheet when it is no window's content).
    void dismiss();
    // The request is over without an answer from this sheet.
    void decline();

    std::string name_;
    std::string ip_;
    QPointer<ConnectionRequestModel> model_;
    DeviceRef request_;
    bool settled_ = false;
    QLabel* description_ = nullptr;
    QDButton* agree_ = nullptr;
    QDButton* refuse_ = nullptr;
};

}  // namespace velorin::ui
