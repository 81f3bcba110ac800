// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window and display picker's model: every window on screen and the
// whole display, each with a still thumbnail taken at each refresh.
//
// A refresh puts one work item on the picker's own queue: it starts the
// display capturer (made once per model), lists the windows and takes one
// picture of each, in order. A window that others hid in part has those
// parts black until its program has drawn them: it is listed at once
// without a picture, and its picture follows once it is whole (looked for
// every few milliseconds on the same queue, for up to 3 s). Pictures are scaled on their way from the X
// server to the picker's cell (fill for wide pictures, fit for tall ones,
// never enlarged), into tiles of a pool that the model may share with later
// models, and reach the list on the main queue, which alone changes the list
// and the items. The display capturer is stopped after the display's
// thumbnail has come: at its second frame in the pass that lists the
// display, at its first in later passes.
//
// Work on the worker and the capturer's queue may outlive the model: it
// holds the model weakly, and the model's end stops the display capturer and
// clears its delegate.
#include <QObject>
#include <QSize>
#include <memory>
#include <string>
#include <vector>

#include "home/AppScreenItem.h"
#include "home/Published.h"
#include "platform/imaging/Image.h"
#include "platform/media/PixelBlockPool.h"

namespace velorin {
class JqvVideoCapturer;
}

namespace velorin::ui {

using AppScreenList = std::vector<AppScreenItemRef>;

class AppScreenViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velorin::ui::AppScreenList appScreenItems READ appScreenItems WRITE setAppScreenItems NOTIFY
                   appScreenItemsChanged)

public:
    static constexpr uint32_t kDesktopWindowID = 666666;
    // The picture area of a picker cell, in points.
    static constexpr QSize kCellSize{160, 106};

    // `displayName` empty: $DISPLAY. `tiles`: where thumbnails are made (a
    // pool of the model's own when none).
    explicit AppScreenViewModel(std::string displayName = {}, std::shared_ptr<media::PixelBlockPool> tiles = {});
    ~AppScreenViewModel() override;

    // Starts one gathering pass and returns at once.
    void refresh();
    // The device pixel ratio thumbnails are made for (the picker's screen).
    void setThumbnailScale(double devicePixelRatio);

    // Main queue: a window's or the display's thumbnail into the list.
    void updateWindowItem(uint32_t windowID, imaging::ImageRef image);
    // Main queue: a window whose thumbnail is still to come, listed without
    // one when new; a listed one keeps the thumbnail it has.
    void listWindowItem(uint32_t windowID);
    void updateDesktopItem(imaging::ImageRef image);

    // The display capturer, once a pass has made it.
    std::weak_ptr<JqvVideoCapturer> displayCapturer() const;

    // Scales a picture for a cell of `cell` pixels: wider than high covers
    // the cell, otherwise fits inside it; never larger than the picture.
    static QSize thumbnailSize(QSize picture, QSize cell);

    VELORIN_PUBLISHED(AppScreenList, appScreenItems, setAppScreenItems);

public:
Q_SIGNALS:
    void appScreenItemsChanged();
    // An item's `capture` or `backgroundFrame` changed.
    void changed();

private:
    void appendItem(AppScreenItemRef item);

    class Gatherer;
    std::shared_ptr<Gatherer> gatherer_;
    // One per item, forwarding its changes; never emptied.
    std::vector<QMetaObject::Connection> subscriptions_;
};

}  // namespace velorin::ui
