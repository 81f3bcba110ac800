// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A folder row of the settings window: the folder's path as plain text in a
// 390 x 28 box (qd_black_2, corner radius 4), 8 points in from either edge,
// a path wider than that elided in its middle (the whole path is the box's
// tooltip); beside it the "select_folder" button, qd_white while hovered and
// qd_white_1 otherwise.

#include <QString>
#include <QWidget>

#include <functional>

namespace velorin::ui {

class QDButton;

class FolderPathBox : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 390;
    static constexpr int kHeight = 28;

    explicit FolderPathBox(QWidget* parent = nullptr);
    void setPath(const QString& path);
    const QString& path() const { return path_; }
    // The path as the box draws it, elided when wider than the box.
    QString shownPath() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString path_;
};

class FolderRow : public QWidget {
    Q_OBJECT

public:
    FolderRow(std::function<void()> choose, QWidget* parent = nullptr);

    FolderPathBox* pathBox() const { return box_; }
    QDButton* button() const { return button_; }

private:
    FolderPathBox* box_;
    QDButton* button_;
};

}  // namespace velorin::ui
