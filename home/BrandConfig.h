// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand overlay settings: on or off, transparency, zoom, image file,
// offsets and corner, and the size of the loaded image.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "home/BrandPosition.h"
#include "home/Published.h"

namespace velorin {

class ConfigDb;

class BrandConfig : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool brandOpened READ brandOpened WRITE setBrandOpened NOTIFY brandOpenedChanged)
    Q_PROPERTY(int transparencyValue READ transparencyValue WRITE setTransparencyValue NOTIFY
                   transparencyValueChanged)
    Q_PROPERTY(int brandZoomValue READ brandZoomValue WRITE setBrandZoomValue NOTIFY brandZoomValueChanged)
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
    // The size of the image the overlay last showed (brandOverlaySize of
    // home/BrandOverlay.h sizes the overlay from it).
    int imageWidth = 0;
    int imageHeight = 0;

    VELORIN_PUBLISHED(bool, brandOpened, setBrandOpened) = false;
    VELORIN_PUBLISHED(int, transparencyValue, setTransparencyValue) = 100;
    VELORIN_PUBLISHED(int, brandZoomValue, setBrandZoomValue) = 50;
    VELORIN_PUBLISHED(std::optional<std::string>, brandFilePath, setBrandFilePath);
    VELORIN_PUBLISHED(double, offset_x, setOffset_x) = 16;
    VELORIN_PUBLISHED(double, offset_y, setOffset_y) = 16;
    VELORIN_PUBLISHED(BrandPosition, position, setPosition) = BrandPosition::leftup;

public:
    // Fills the fields from the brand keys of the settings table (the shared
    // database unless one is given); a missing or unreadable value keeps the
    // field as it is.
    void load();
    void load(ConfigDb& db);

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
