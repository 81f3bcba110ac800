// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/MoviePreview.h"

#include <QMouseEvent>
#include <QPainter>

#include "platform/avfoundation/Player.h"
#include "platform/avfoundation/PlayerAudioOutput.h"
#include "platform/avfoundation/PlayerItem.h"
#include "platform/avfoundation/PlayerItemVideoOutput.h"
#include "platform/media/Time.h"
#include "ui/base/QD_Color.h"

namespace velorin::ui {

namespace {

// A check for a new picture about every screen refresh.
constexpr int kRefreshMilliseconds = 15;

// The player's picture as a QImage over the same memory; the image keeps the
// buffer until it goes. The pictures are BGRA with opaque alpha.
QImage wrap(media::PixelBufferRef buffer) {
    const auto* data = buffer->baseAddress();
    const int width = buffer->width(), height = buffer->height();
    const auto bytesPerRow = static_cast<qsizetype>(buffer->bytesPerRow());
    auto* keep = new media::PixelBufferRef(std::move(buffer));
    return QImage(
        data, width, height, bytesPerRow, QImage::Format_RGB32,
        [](void* held) { delete static_cast<media::PixelBufferRef*>(held); }, keep);
}

}  // namespace

MoviePreview::MoviePreview(const std::string& path, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::PointingHandCursor);
    item_ = avfoundation::PlayerItem::create(path);
    output_ = avfoundation::PlayerItemVideoOutput::create();
    item_->addOutput(output_);
    endObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        avfoundation::PlayerItem::didPlayToEndTimeNotification, nullptr,
        [ended = ended_, item = std::weak_ptr<avfoundation::PlayerItem>(item_)](const notify::Notification& note) {
            const auto* posted = std::any_cast<std::shared_ptr<avfoundation::PlayerItem>>(&note.object);
            if (posted && *posted == item.lock()) ended->store(true);
        });
    player_ = avfoundation::Player::create(item_);
    sound_ = avfoundation::PlayerAudioOutput::create(item_);
    refresh_.setTimerType(Qt::PreciseTimer);
    refresh_.setInterval(kRefreshMilliseconds);
    connect(&refresh_, &QTimer::timeout, this, &MoviePreview::pull);
    play();
}

MoviePreview::~MoviePreview() {
    notify::NotificationCenter::defaultCenter().removeObserver(endObserver_);
    sound_.reset();
    player_.reset();
}

bool MoviePreview::playing() const { return player_->rate() > 0 && !ended(); }

void MoviePreview::play() {
    player_->play();
    refresh_.start();
}

void MoviePreview::pull() {
    const media::Time now = output_->itemTimeForHostTime(media::host::now());
    if (output_->hasNewPixelBufferForItemTime(now)) {
        if (auto buffer = output_->copyPixelBufferForItemTime(now)) {
            rotation_ = item_->rotation();
            picture_ = wrap(std::move(buffer));
            ++picturesShown_;
            update();
        }
    }
    // At the end the last picture stays; nothing changes until a click.
    if (ended() && !output_->hasNewPixelBufferForItemTime(output_->itemTimeForHostTime(media::host::now())))
        refresh_.stop();
}

void MoviePreview::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
    if (ended()) {
        ended_->store(false);
        player_->seekToTime(media::Time::zero());
        play();
    } else if (player_->rate() > 0) {
        player_->pause();
        refresh_.stop();
    } else {
        play();
    }
}

void MoviePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black());
    if (picture_.isNull()) return;
    const bool turned = rotation_ == 90 || rotation_ == 270;
    QSizeF shown = turned ? QSizeF(picture_.height(), picture_.width()) : QSizeF(picture_.size());
    shown.scale(size(), Qt::KeepAspectRatio);
    const QSizeF drawn = turned ? shown.transposed() : shown;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(rotation_);
    painter.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), picture_);
}

}  // namespace velorin::ui
