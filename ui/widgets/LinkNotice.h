// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a link or a "show in folder" does when no program on the computer can
// open it: a small notice beside the place the person clicked says so, with
// the web address or the path on a line of its own, selectable so it can be
// copied as it stands. It is a popup
// (qd_black_2, a qd_black_3 edge, body text in qd_white_1): a click elsewhere
// or Escape closes it. One notice at a time; a new one takes the place of the
// one shown.
//
// The address or file goes to the desktop off the GUI thread (the opener is a
// child process); the answer comes back on the main queue. The notice stands
// by the place it came from while that is on screen, else by the window that
// held it, else by the application's active window; with none, only the log
// says it (the desktop layer writes that line).

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QTextEdit;

namespace velorin::ui {

class LinkNotice : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTextWidth = 300;

    // What the desktop answered for `target`: false when nothing opened it.
    using Answer = std::function<void(bool opened, const std::string& target)>;

    // The answer for a web address handed to the browser from `from` (its
    // `area`, in its own coordinates; the whole widget when empty): the
    // notice when nothing opened it.
    static Answer forLink(QWidget* from, QRect area = {});
    // The same for a file or folder handed to the file manager.
    static Answer forFile(QWidget* from, QRect area = {});

    // Hands an http or https address to the browser, answering as forLink.
    static void openLink(QWidget* from, const std::string& address, QRect area = {});
    // Shows the file (selected in its folder) or the folder in the file
    // manager, answering as forFile.
    static void revealFile(QWidget* from, const std::string& path, QRect area = {});

    // The notice on screen, or null.
    static LinkNotice* shown();
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LinkNotice(QWidget* window, const QString& text);
    static Answer answer(QWidget* from, QRect area, const char* textKey);
    static void show(QWidget* from, QRect area, const QString& text);

    QTextEdit* text_;
};

}  // namespace velorin::ui
