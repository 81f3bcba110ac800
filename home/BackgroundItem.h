// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One background choice of the background panel: a still image (a file when
// `local`, else a picture of the bundle or an address), a video file, a
// window or display (`windowID`), or a web page.
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "home/BackgroundType.h"
#include "home/Published.h"
#include "platform/imaging/Image.h"

namespace velorin {

class BackgroundItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hovered READ hovered WRITE setHovered NOTIFY hoveredChanged)
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    BackgroundItem();

    // The copy a list shows for a posted item: a new bgId with the same url,
    // type, thumbnail and local flag (title, description, window and the
    // flags are not copied).
    std::shared_ptr<BackgroundItem> listCopy() const;

    std::string bgId;
    std::string title;
    std::string discription;
    std::optional<std::string> thumbnailUrl;
    uint32_t windowID = 0;
    bool local = false;
    std::optional<std::string> url;
    BackgroundType type = BackgroundType::image;
    // A file just imported: its picture as the import's check decoded it,
    // taken by the still loader when the item is first chosen, so that the
    // file is decoded once. None otherwise; copies never carry it.
    imaging::ImageRef checkedPicture;

    VELORIN_PUBLISHED(bool, hovered, setHovered) = false;
    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void hoveredChanged();
    void selectedChanged();
};

using BackgroundItemRef = std::shared_ptr<BackgroundItem>;

}  // namespace velorin
