// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The preview window's content, right under the window's title bar: the
// preview of the file that sharedPreviewPath named when the view was made
// (nothing while it says "default"). The view keeps that file: a later choice
// in the library opens another window. Escape closes the window.

#include <QWidget>

#include <string>

namespace velorin::ui {

class MyPreview;

class PreviewQuickLookView : public QWidget {
    Q_OBJECT

public:
    // A 16:9 movie at 960 wide over its controls.
    static constexpr QSize kInitialSize{960, 584};

    explicit PreviewQuickLookView(QWidget* parent = nullptr);

    // The preview, or null when no file was chosen.
    MyPreview* preview() const { return preview_; }
    QSize sizeHint() const override { return kInitialSize; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MyPreview* preview_ = nullptr;
};

// A new preview view for the window of the route "previewquickLookview".
QWidget* makePreviewQuickLookView();

}  // namespace velorin::ui
