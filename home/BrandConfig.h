// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand overlay settings: on or off, transparency, zoom, image file,
// offsets and corner, and the size of the loaded image; their five rows of
// the settings table, and the overlay's size from the zoom.
#include <QObject>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "home/BrandPicture.h"
#include "home/BrandPosition.h"
#include "home/Published.h"

namespace velorin {

class ConfigDb;

class BrandConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool brandOpened READ brandOpened WRITE setBrandOpened NOTIFY brandOpenedChanged)
    Q_PROPERTY(qint64 transparencyValue READ transparencyValue WRITE setTransparencyValue NOTIFY
                   transparencyValueChanged)
    Q_PROPERTY(qint64 brandZoomValue READ brandZoomValue WRITE setBrandZoomValue NOTIFY brandZoomValueChanged)
    Q_PROPERTY(std::optional<std::string> brandFilePath READ brandFilePath WRITE setBrandFilePath NOTIFY
                   brandFilePathChanged)
    Q_PROPERTY(double offset_x READ offset_x WRITE setOffset_x NOTIFY offset_xChanged)
    Q_PROPERTY(double offset_y READ offset_y WRITE setOffset_y NOTIFY offset_yChanged)
    Q_PROPERTY(velorin::BrandPosition position READ position WRITE setPosition NOTIFY positionChanged)

public:
    static constexpr const char* kFilePathKey = "BrandFilePath";
    static constexpr const char* kOpenKey = "BrandOpen";
    static constexpr const char* kTransparencyKey = "BrandTransparency";
    static constexpr const char* kZoomKey = "BrandZoom";
    static constexpr const char* kPositionKey = "BrandPosition";

    BrandConfig();

    std::string brandId;
    // The pixel size of the image the overlay last showed; 0 while none is
    // known. Set by overlaySize with store.
    int64_t imageWidth = 0;
    int64_t imageHeight = 0;
    // The logo the brand panel imported last, decoded while it was checked
    // (off the main thread), and the path of its copy: the controller hands
    // it to the overlay once the settings name that copy, so the file is not
    // decoded again.
    std::string importedPath;
    BrandPicture importedPicture;

    VELORIN_PUBLISHED(bool, brandOpened, setBrandOpened) = false;
    VELORIN_PUBLISHED(int64_t, transparencyValue, setTransparencyValue) = 100;  // percent, 100 opaque
    VELORIN_PUBLISHED(int64_t, brandZoomValue, setBrandZoomValue) = 50;         // 50: natural size
    VELORIN_PUBLISHED(std::optional<std::string>, brandFilePath, setBrandFilePath);
    VELORIN_PUBLISHED(double, offset_x, setOffset_x) = 16;
    VELORIN_PUBLISHED(double, offset_y, setOffset_y) = 16;
    VELORIN_PUBLISHED(BrandPosition, position, setPosition) = BrandPosition::leftup;

public:
    // Reads the five keys of the settings table (the shared database unless
    // one is given) and assigns, each assignment announced: the path only
    // when its row exists (else it is kept); on exactly for "open"; the
    // transparency and the zoom as a decimal integer with an optional sign
    // (absent, empty or unreadable: 100 and 50; nothing is clamped); the
    // corner by its text ("leftdown", "rightup", "rightdown", else leftup).
    void load();
    void load(ConfigDb& db);

    // The scale of the zoom, in single precision: up to 50, z / 50 x 0.5 +
    // 0.5 (0.5 at 0, 1 at 50); above, (z - 50) / 50 x 2 + 1 (3 at 100).
    float zoomFactor() const { return zoomFactorOf(brandZoomValue()); }
    static float zoomFactorOf(int64_t zoom);
    // The overlay's [width, height] in pixels for an image of width x height
    // (stored as the image's size when `store`): the width capped at 160,
    // the height scaled alike and cut to whole pixels, both times the zoom
    // factor and cut again; [-1, -1] while either side of the stored size is
    // 0. A product beyond the 64-bit range gives that range's end.
    std::array<int64_t, 2> overlaySize(int64_t width, int64_t height, bool store);
    static std::array<int64_t, 2> overlaySizeOf(int64_t imageWidth, int64_t imageHeight, int64_t zoom);

Q_SIGNALS:
    void brandOpenedChanged();
    void transparencyValueChanged();
    void brandZoomValueChanged();
    void brandFilePathChanged();
    void offset_xChanged();
    void offset_yChanged();
    void positionChanged();
};

using BrandConfigRef = std::shared_ptr<BrandConfig>;

}  // namespace velorin
