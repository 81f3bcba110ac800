// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/MoviePreview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "platform/avfoundation/Player.h"
#include "platform/avfoundation/PlayerAudioOutput.h"
#include "platform/avfoundation/PlayerItem.h"
#include "platform/avfoundation/PlayerItemVideoOutput.h"
#include "platform/media/Time.h"
#include "ui/base/QD_Color.h"
#include "ui/library/MovieControls.h"

namespace velorin::ui {

namespace {

// A check for a new picture about every screen refresh.
constexpr int kRefreshMilliseconds = 15;
// A seek goes no nearer the end than this, so that it lands on a picture.
constexpr double kLastPictureSeconds = 0.04;

// The player's picture as a QImage over the same memory; the image keeps the
// buffer until it goes. The pictures are BGRA with opaque alpha.
QImage wrap(media::PixelBufferRef buffer) {
    const auto* data = buffer->baseAddress();
    const int width = buffer->width(), height = buffer->height();
    // Rows may be padded, so the buffer's own stride is passed on, not one worked out from the
    // width.
    const auto bytesPerRow = static_cast<qsizetype>(buffer->bytesPerRow());
    // The pointer and sizes are read above because the move empties `buffer`. This heap copy of
    // the reference belongs to the image: Qt runs the cleanup function when the last QImage
    // sharing the memory goes.
    auto* keep = new media::PixelBufferRef(std::move(buffer));
    return QImage(
        data, width, height, bytesPerRow, QImage::Format_RGB32,
        [](void* held) { delete static_cast<media::PixelBufferRef*>(held); }, keep);
}

}  // namespace

MoviePreview::MoviePreview(const std::string& path, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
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

    setCursor(Qt::PointingHandCursor);
    controls_ = new MovieControls(this);
    controls_->setCursor(Qt::ArrowCursor);
    connect(controls_, &MovieControls::playPauseClicked, this, &MoviePreview::playOrPause);
    connect(controls_, &MovieControls::seekPressed, this, [this] {
        // Read before the pause, which would otherwise make the answer false and leave the movie
        // stopped after the drag.
        playedBeforeSeek_ = playing();
        if (playedBeforeSeek_) player_->pause();
        showState();
    });
    // The bar speaks in fractions: 0.25 of a 200 s movie asks for 50 s.
    connect(controls_, &MovieControls::seekMoved, this, [this](double at) { seekTo(at * length()); });
    connect(controls_, &MovieControls::seekReleased, this, [this](double at) {
        seekTo(at * length());
        if (playedBeforeSeek_) play();
        showState();
    });

    // The pictures and the controls follow the player from here on; a
    // paused movie still shows the picture a seek brings.
    refresh_.setTimerType(Qt::PreciseTimer);
    refresh_.setInterval(kRefreshMilliseconds);
    connect(&refresh_, &QTimer::timeout, this, &MoviePreview::pull);
    refresh_.start();
    play();
}

MoviePreview::~MoviePreview() {
    // The observer goes first, then the sound and the player, while item_ and output_ are still
    // held by this view.
    notify::NotificationCenter::defaultCenter().removeObserver(endObserver_);
    sound_.reset();
    player_.reset();
}

// The rate alone does not decide: once the end flag is set the movie counts as stopped, whatever
// the rate says.
bool MoviePreview::playing() const { return player_->rate() > 0 && !ended(); }

double MoviePreview::length() const {
    const media::Time duration = item_->duration();
    // An invalid duration becomes 0, which the callers take as not known.
    return duration.isValid() ? std::max(0.0, duration.seconds()) : 0.0;
}

double MoviePreview::position() const {
    const double total = length();
    // At the end the full length is reported rather than the item's clock, so the bar rests
    // exactly at its end.
    if (ended()) return total;
    const double at = std::max(0.0, item_->currentTime().seconds());
    return total > 0 ? std::min(at, total) : at;
}

QRect MoviePreview::pictureArea() const { return rect().adjusted(0, 0, 0, -controls_->height()); }

void MoviePreview::play() {
    player_->play();
    showState();
}

void MoviePreview::playOrPause() {
    if (ended()) {
        // The seek clears the end flag, so it must come before play() for the button to show
        // pause.
        seekTo(0);
        play();
    } else if (player_->rate() > 0) {
        player_->pause();
    } else {
        play();
    }
    showState();
}

void MoviePreview::seekTo(double seconds) {
    const double total = length();
    // In a 200 s movie the latest place is 199.96 s. With a length unknown or under 0.04 s the
    // upper bound is 0, so any seek goes to the start.
    const double at = std::clamp(seconds, 0.0, std::max(0.0, total - kLastPictureSeconds));
    // Cleared before the seek, so that an end reached after it is not wiped out.
    ended_->store(false);
    // Microseconds over a scale of 1,000,000: 1.5 s becomes 1500000 / 1000000.
    player_->seekToTime(at > 0 ? media::Time::make(static_cast<int64_t>(at * 1e6), 1'000'000) : media::Time::zero());
    showState();
}

void MoviePreview::showState() {
    controls_->setPlaying(playing());
    controls_->setTimes(position(), length());
}

// Runs on each timer tick, playing or paused. The picture is replaced only when the output has a
// new one for the present host time. The controls are refreshed either way, which is also how the
// end flag, set without a signal, reaches the button.
void MoviePreview::pull() {
    const media::Time now = output_->itemTimeForHostTime(media::host::now());
    if (output_->hasNewPixelBufferForItemTime(now)) {
        if (auto buffer = output_->copyPixelBufferForItemTime(now)) {
            // Taken together with the picture, so that paintEvent never turns a new picture by an
            // older angle.
            rotation_ = item_->rotation();
            picture_ = wrap(std::move(buffer));
            ++picturesShown_;
            update(pictureArea());
        }
    }
    // At the end the last picture stays.
    showState();
}

void MoviePreview::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pictureArea().contains(event->position().toPoint())) return;
    playOrPause();
}

void MoviePreview::resizeEvent(QResizeEvent*) {
    controls_->setGeometry(0, height() - MovieControls::kHeight, width(), MovieControls::kHeight);
}

void MoviePreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = pictureArea();
    painter.fillRect(area, QD_Color::qd_black());
    if (picture_.isNull()) return;
    const bool turned = rotation_ == 90 || rotation_ == 270;
    // For a quarter turn the fit uses the upright shape: 1920 x 1080 counts as 1080 x 1920 and
    // fits an 800 x 600 area as 337.5 x 600. Swapped back, it is drawn 600 x 337.5 in the turned
    // coordinates and covers the fitted area.
    QSizeF shown = turned ? QSizeF(picture_.height(), picture_.width()) : QSizeF(picture_.size());
    shown.scale(area.size(), Qt::KeepAspectRatio);
    const QSizeF drawn = turned ? shown.transposed() : shown;
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // With the origin moved to the centre first, the rotation turns the picture about its middle
    // and the rectangle below is centred on 0, 0.
    painter.translate(QRectF(area).center());
    painter.rotate(rotation_);
    painter.drawImage(QRectF(-drawn.width() / 2, -drawn.height() / 2, drawn.width(), drawn.height()), picture_);
}

}  // namespace velorin::ui
