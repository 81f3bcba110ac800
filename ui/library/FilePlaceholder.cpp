// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/FilePlaceholder.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/base/QD_Color.h"
#include "ui/base/TextStyle.h"

namespace velorin::ui {

namespace {
// Shows a file's icon above its name, centred on a black ground. Both are read once in the
// constructor, so later changes to the file do not show.
constexpr int kIconSide = 128;
}

FilePlaceholder::FilePlaceholder(const QString& path, QWidget* parent) : QWidget(parent) {
    // The name is taken from the path text, so it is there even when the file does not exist.
    const QFileInfo file(path);
    QFileIconProvider icons;
    QIcon icon = icons.icon(file);
    // Falls back to the generic file icon, so the label does not stay blank.
    if (icon.isNull()) icon = icons.icon(QFileIconProvider::File);

    icon_ = new QLabel(this);
    icon_->setAlignment(Qt::AlignCenter);
    // The side is in logical units: at ratio 2 up to 256 pixels are asked for and shown as 128.
    icon_->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), devicePixelRatioF()));
    name_ = new QLabel(file.fileName(), this);
    name_->setAlignment(Qt::AlignCenter);
    name_->setFont(ui::font(TextStyle::title3));
    QPalette palette = name_->palette();
    palette.setColor(QPalette::WindowText, QD_Color::qd_white_1());
    name_->setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(icon_);
    column->addSpacing(12);
    column->addWidget(name_);
    column->addStretch(1);
}

void FilePlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black());
}

}  // namespace velorin::ui
