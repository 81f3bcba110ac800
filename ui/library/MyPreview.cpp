// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/MyPreview.h"

#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/avfoundation/MovieDecoder.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "ui/base/QD_Color.h"
#include "ui/library/FilePlaceholder.h"
#include "ui/library/MoviePreview.h"
#include "ui/library/PicturePreview.h"
#include "ui/widgets/ThumbnailDecoder.h"

namespace velorin::ui {

namespace {

// Pictures are kept no larger than a large screen needs.
constexpr QSize kLargestPicture{3840, 2160};

bool isMovie(const std::string& path) {
    // Only a local source that the decoder can open counts as a movie; the file's name alone does
    // not settle it.
    const auto source = avfoundation::mediaSourceForUrl(path);
    return source && !source->remote && avfoundation::MovieDecoder::open(*source, {});
}

}  // namespace

MyPreview::MyPreview(std::string filePath, QWidget* parent)
    : QWidget(parent), filePath_(std::move(filePath)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The job gets its own copy of the path and a weak handle, so it reads nothing from the view
    // while working off the GUI thread.
    dispatch::Queue::global()->async([owner = handle_.weak(), path = filePath_] {
        std::error_code ec;
        // With an error code the check returns false for a missing file instead of throwing, and
        // the file ends up as Kind::other.
        const bool regular = std::filesystem::is_regular_file(path, ec);
        QImage picture = regular ? decodeFitted(path, kLargestPicture) : QImage();
        // The picture is tried first, so the movie decoder is opened only for a regular file that
        // did not decode as one.
        const Kind kind = !picture.isNull() ? Kind::picture : regular && isMovie(path) ? Kind::movie : Kind::other;
        // Widgets may only be made on the GUI thread, so the job posts back the kind and the
        // decoded image and the content view is built there.
        dispatch::postToMain(owner, [kind, picture = std::move(picture)](MyPreview& preview) {
            const QString path = QString::fromStdString(preview.filePath_);
            switch (kind) {
            case Kind::picture: preview.showContent(kind, new PicturePreview(picture, &preview)); break;
            case Kind::movie: preview.showContent(kind, new MoviePreview(preview.filePath_, &preview)); break;
            default: preview.showContent(Kind::other, new FilePlaceholder(path, &preview)); break;
            }
        });
    });
}

MyPreview::~MyPreview() = default;

void MyPreview::showContent(Kind kind, QWidget* content) {
    // Both fields are set before contentReady, so a receiver can read kind() and content() at
    // once.
    kind_ = kind;
    content_ = content;
    layout()->addWidget(content);
    Q_EMIT contentReady();
}

void MyPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QD_Color::qd_black());
}

}  // namespace velorin::ui
