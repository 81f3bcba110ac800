// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/widgets/LinkNotice.h"

#include <QApplication>
#include <QtMath>
#include <QTextEdit>
#include <QTextDocument>
#include <QPainter>
#include <QVBoxLayout>

#include "core/AppFolders.h"
#include "platform/desktop/Desktop.h"
#include "platform/dispatch/Queue.h"
#include "ui/base/QD_Color.h"
#include "ui/base/Resources.h"
#include "ui/base/TextStyle.h"
#include "ui/widgets/Labels.h"
#include "ui/widgets/PopupPlacement.h"

namespace velorin::ui {
namespace {

// Tells the user, in a popup by the place clicked, that a link could not be opened or a file could
// not be shown. openLink and revealFile first build an Answer that remembers the place, then start
// the desktop's work; the Answer gets the outcome and calls show() only on failure. show() chooses
// an anchor, closes the notice still up and places a new one. current() holds the latest notice
// between calls.
constexpr int kSides = 16;
constexpr int kEnds = 12;

// The notice deletes itself on close, and QPointer then turns null, so no dangling pointer stays
// here.
QPointer<LinkNotice>& current() {
    static QPointer<LinkNotice> notice;
    return notice;
}

}  // namespace

LinkNotice::LinkNotice(QWidget* window, const QString& text)
    : QWidget(window, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("linkNotice"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kSides, kEnds, kSides, kEnds);
    // Keeps the popup at its layout's size hint, so it fits the text exactly.
    column->setSizeConstraint(QLayout::SetFixedSize);
    // Plain text that wraps at words, and a long address or path anywhere,
    // with nothing added to it: what is copied is the address as it stands.
    text_ = new QTextEdit(this);
    text_->setPlainText(text);
    text_->setReadOnly(true);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setFrameShape(QFrame::NoFrame);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text_->setFont(ui::font(TextStyle::body));
    text_->document()->setDocumentMargin(0);
    QPalette colours = text_->palette();
    colours.setColor(QPalette::Base, QD_Color::qd_black_2());
    colours.setColor(QPalette::Text, QD_Color::qd_white_1());
    text_->setPalette(colours);
    text_->setLineWrapMode(QTextEdit::FixedPixelWidth);
    text_->setLineWrapColumnOrWidth(kTextWidth);
    text_->setFixedWidth(kTextWidth);
    text_->document()->setTextWidth(kTextWidth);
    // Measured last, because the height depends on the font, margin and text width set above. It
    // is rounded up so that the last line is not cut, as there is no scroll bar to reach it.
    text_->setFixedHeight(qCeil(text_->document()->size().height()));
    column->addWidget(text_);
}

QString LinkNotice::text() const { return text_->toPlainText(); }

// The visibility check matters because a closed notice is deleted later, from the event loop, and
// until then current() still points to it.
LinkNotice* LinkNotice::shown() { return current() && current()->isVisible() ? current().data() : nullptr; }

void LinkNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QD_Color::qd_black_2());
    p.setPen(QD_Color::qd_black_3());
    // A one-pixel outline is drawn one pixel past the rectangle's right and bottom, so it is
    // shrunk to stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void LinkNotice::show(QWidget* from, QRect area, const QString& text) {
    // By the place clicked while it is on screen, else by its window, else
    // by the window in use.
    QWidget* anchor = from && from->isVisible() ? from : nullptr;
    if (!anchor && from && from->window()->isVisible()) anchor = from->window();
    if (!anchor) anchor = QApplication::activeWindow();
    // With no window to stand by, the notice is dropped silently.
    if (!anchor) return;
    // The caller's area is in the coordinates of `from`, so it means nothing on another anchor.
    if (anchor != from) area = QRect(0, 0, anchor->width(), 1);  // under its top edge
    if (area.isEmpty()) area = anchor->rect();
    if (current()) current()->close();
    auto* notice = new LinkNotice(anchor->window(), text);
    current() = notice;
    notice->adjustSize();
    notice->setGeometry(popupGeometry(*anchor, area, notice->sizeHint(), PopupSide::below, {0.5, 1}));
    // Qualified because the class's own show(), with other parameters, hides QWidget's.
    notice->QWidget::show();
    notice->raise();
}

LinkNotice::Answer LinkNotice::answer(QWidget* from, QRect area, const char* textKey) {
    // The outcome may arrive after the clicked widget is gone; the pointer is then null and show()
    // falls back to the active window.
    QPointer<QWidget> place(from);
    return [place, area, textKey](bool opened, const std::string& target) {
        // The address or path on a line of its own.
        if (!opened) show(place, area, Resources::text(textKey).arg(QLatin1Char('\n') + QString::fromStdString(target)));
    };
}

LinkNotice::Answer LinkNotice::forLink(QWidget* from, QRect area) {
    return answer(from, area, "activity_not_opened");
}

LinkNotice::Answer LinkNotice::forFile(QWidget* from, QRect area) {
    return answer(from, area, "file_not_shown");
}

void LinkNotice::openLink(QWidget* from, const std::string& address, QRect area) {
    desktop::openUrlAsync(address, [told = forLink(from, area), address](bool opened) { told(opened, address); });
}

void LinkNotice::revealFile(QWidget* from, const std::string& path, QRect area) {
    Answer told = forFile(from, area);
    // The file manager is asked off the main thread so that a slow reply does not freeze the
    // interface. The outcome goes back to the main queue because widgets may be used only there.
    dispatch::Queue::global()->async([told = std::move(told), path] {
        const bool shown = AppFolders::revealInFinder(path);
        dispatch::Queue::main()->async([told, shown, path] { told(shown, path); });
    });
}

}  // namespace velorin::ui
