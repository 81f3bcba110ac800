// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One entry of the media library: a file (or sub-folder) of the record or
// snapshot folder, with the picture the grid shows for it.
//
// The plain fields are filled by the load job before the item reaches the
// main thread and only read afterwards; the three flags are the grid's and
// published on the main thread.

#include <QImage>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin::ui {

class LocalMediaItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(bool hover READ hover WRITE setHover NOTIFY hoverChanged)
    Q_PROPERTY(bool showOp READ showOp WRITE setShowOp NOTIFY showOpChanged)

public:
    LocalMediaItem();

    std::string mediaId;                      // a new UUID: the item's identity in the list
    std::optional<std::string> thumbnailUrl;  // the picture's path; "" when a movie's failed
    // A movie's first picture, cut to the cell, when no picture file of it
    // could be written (a full disk): the grid shows it in place of one.
    QImage thumbnailPicture;
    std::optional<std::string> url;           // the file's full path
    std::uint64_t size = 0;                   // bytes
    double createTime = 0;                    // seconds since 1970-01-01 00:00 UTC

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;
    VELORIN_PUBLISHED(bool, hover, setHover) = false;
    VELORIN_PUBLISHED(bool, showOp, setShowOp) = false;

Q_SIGNALS:
    void selectedChanged();
    void hoverChanged();
    void showOpChanged();
};

}  // namespace velorin::ui
