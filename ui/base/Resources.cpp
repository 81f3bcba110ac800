// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/Resources.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImageReader>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QSvgRenderer>

#include <cmath>

#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Serves the views' texts and pictures, taking strings and file paths from the bundle and keeping
// rendered pixmaps in a process-wide cache. A picture request goes through one path: resolve the
// ratio, look up the key, then find the file, render it, tint it and store the result. The key
// holds everything that shapes the pixels, so a new input to rendering must join both the key and
// its hash. The tables have no lock and hold pixmaps, so the calls belong on the GUI thread.
struct CacheKey {
    QString name;
    int width, height;
    int ratioMilli;
    QRgb tint;
    bool tinted;
    bool operator==(const CacheKey&) const = default;
};

size_t qHash(const CacheKey& k, size_t seed = 0) {
    return qHashMulti(seed, k.name, k.width, k.height, k.ratioMilli, k.tint, k.tinted);
}

QHash<CacheKey, QPixmap>& cache() {
    static QHash<CacheKey, QPixmap> pictures;
    return pictures;
}

int& renders() {
    static int count = 0;
    return count;
}

QString toQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

qreal primaryRatio() {
    const auto* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

// Logs once per name for the whole process; clearing the cache doesn't reset this set, and other
// sizes of the same name stay quiet.
void reportMissing(const QString& name) {
    static QSet<QString> reported;
    if (reported.contains(name)) return;
    reported.insert(name);
    log::error("UI: no image asset named " + name.toStdString());
}

// The size is in logical units and the pixels are size times ratio: 24 x 24 at 1.5 gives 36 x 36.
// An unreadable file gives a null pixmap.
QPixmap render(const QString& path, QSize size, qreal ratio) {
    QImage picture;
    if (path.endsWith(QLatin1String(".svg"))) {
        QSvgRenderer svg(path);
        if (!svg.isValid()) return {};
        if (size.isEmpty()) size = svg.defaultSize();
        // At least one pixel each way, since a small size could round to 0 and give a null image.
        const QSize pixels(std::max(1, int(std::lround(size.width() * ratio))),
                           std::max(1, int(std::lround(size.height() * ratio))));
        picture = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        svg.render(&painter);
    } else {
        QImageReader reader(path);
        picture = reader.read();
        if (picture.isNull()) return {};
        // The file's pixel size counts as logical here, so a 20 x 10 picture at ratio 2 is scaled
        // up to 40 x 20.
        if (size.isEmpty()) size = picture.size();
        const QSize pixels(std::max(1, int(std::lround(size.width() * ratio))),
                           std::max(1, int(std::lround(size.height() * ratio))));
        if (picture.size() != pixels) {
            picture = picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        }
        // An alpha channel is needed for tinting, which relies on the picture's transparency.
        picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QPixmap pixmap = QPixmap::fromImage(std::move(picture));
    // Makes the 36-pixel picture above lay out as 24 units again.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QPixmap cached(std::string_view name, QSize size, qreal ratio, const QColor* tint) {
    // Resolved before the key is made, so a default request shares its entry with one that names
    // the same ratio.
    if (ratio <= 0) ratio = primaryRatio();
    const QString key = toQString(name);
    // The ratio is kept in thousandths, 1.25 as 1250, so equality and hash work on whole numbers.
    // The last field tells an untinted picture from one tinted with fully transparent black, whose
    // value is also 0.
    const CacheKey k{key, size.width(), size.height(), int(std::lround(ratio * 1000)),
                     tint ? tint->rgba() : 0u, tint != nullptr};
    auto& pictures = cache();
    if (auto it = pictures.constFind(k); it != pictures.cend()) return *it;

    const QString path = Resources::assetPath(name);
    QPixmap pixmap;
    if (path.isEmpty()) {
        reportMissing(key);
    } else {
        pixmap = render(path, size, ratio);
        if (pixmap.isNull()) log::error("UI: image asset " + path.toStdString() + " could not be read");
        // Counts attempts, failed ones included, but not cache hits or names without a file.
        ++renders();
        if (!pixmap.isNull() && tint) {
            QPainter painter(&pixmap);
            // SourceIn keeps the picture's alpha and replaces its colour: under an opaque tint, a
            // pixel of alpha 128 stays at 128. The rectangle is in logical units because the
            // painter applies the pixmap's ratio.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(QRectF(QPointF(0, 0), pixmap.deviceIndependentSize()), *tint);
        }
    }
    // Null results are stored too, so a missing or unreadable picture isn't tried again under this
    // key until the cache is cleared.
    pictures.insert(k, pixmap);
    return pixmap;
}

}  // namespace

QString Resources::text(std::string_view key) { return QString::fromStdString(bundle::localizedString(key)); }

QString Resources::format(std::string_view key, const QStringList& arguments) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(arguments.size()));
    for (const auto& a : arguments) args.push_back(a.toStdString());
    return QString::fromStdString(bundle::localizedFormat(key, args));
}

QString Resources::assetPath(std::string_view name) {
    const auto path = bundle::imageAssetPath(name);
    return path ? QString::fromStdString(*path) : QString();
}

QPixmap Resources::asset(std::string_view name, QSize size, qreal devicePixelRatio) {
    return cached(name, size, devicePixelRatio, nullptr);
}

QPixmap Resources::tinted(std::string_view name, const QColor& tint, QSize size, qreal devicePixelRatio) {
    return cached(name, size, devicePixelRatio, &tint);
}

int Resources::renderCount() { return renders(); }

// Drops the pictures and reloads the strings together; the render count runs on.
void Resources::clearCache() {
    cache().clear();
    bundle::reloadStrings();
}

// Image names and text keys share this one list, so an entry alone doesn't tell which kind it is.
const std::vector<std::string>& composedResourceNames() {
    // Views that compose a name append their table here.
    static const std::vector<std::string> names = {
        // The online photo search's category icons (a table of its model).
        "ic_bg_zoom", "ic_bg_office", "ic_bg_beach", "ic_bg_outdoor", "ic_bg_nature", "ic_bg_art", "ic_bg_abstract",
        // The add-background dialogs' icons and texts (each dialog's table).
        "ic_onlinevideo_1", "ic_webpage", "ic_youtube", "add_online_video_title", "add_online_video_des",
        "online_video_tip", "add_webbrowser_title", "add_webbrowser_des", "webbrowser_tip", "add_youtube_title",
        "add_youtube_des", "youtube_tip", "add_btn", "cancel_btn",
        // The pickers' pictures, named by their list models (home/PhoneCamViewModel, home/LocalCamViewModel).
        "im_app", "im_camera_mmhmm", "im_camera_obs", "m_camera_epoccam", "im_camera_vcam", "im_camera_many",
        "im_camera_soom", "im_camera_spotlight", "im_camera_noiphone", "iOS",
        // The home view's quick-setting chips: the AI qualities' text keys.
        "low", "medium", "high",
        // The toolbar's resolution names and its state pictures
        // ("ic_tool_" + name + "_hover", "_press" or "_normal").
        "low_hd", "720P", "1080P", "4K",
        "ic_tool_mic_hover", "ic_tool_mic_press", "ic_tool_mic_normal",
        "ic_tool_snapshot_hover", "ic_tool_snapshot_press", "ic_tool_snapshot_normal",
        "ic_tool_recording_hover", "ic_tool_recording_press", "ic_tool_recording_normal",
        "ic_tool_push_hover", "ic_tool_push_press", "ic_tool_push_normal",
    };
    return names;
}

}  // namespace velorin::ui
