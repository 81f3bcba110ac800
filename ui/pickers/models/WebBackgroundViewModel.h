// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model of the online-backgrounds window: searches the photo service by
// one of seven categories or by typed text, 30 photos a page, and downloads
// a clicked photo into the background folder as a new local image background
// (the add-background notification).
//
// - search(): sets `quering` and sends the request for `searchKey` and
//   `searchPage` from the global queue; the reply's photos are appended on
//   the main queue and then `quering` is false. It neither empties the list
//   nor changes the page: the caller sets `searchPage` first. After a
//   transport failure, or an answer that is JSON but no object, `quering`
//   stays true, so no further page is asked for until another search ends.
// - selectCategory() and searchText() start a new search generation: the
//   list is emptied, the page is 1, and replies to earlier generations are
//   dropped when they arrive (they change neither the list nor `quering`).
// - download(): one transfer per photo at a time, into
//   <background folder>/<new UUID>.jpeg. Only a 2xx answer within
//   imaging::kMaxImageFileBytes that reads as a picture is kept and posted;
//   anything else leaves no file and posts nothing. The photo's `progress`
//   follows the transfer in percent (0 while no size is known) and is 0 again
//   at its end.
// - changed(): the model's change notice, also sent for every change of a
//   listed photo or category, so a view redraws on one signal.
//
// Published fields change on the main thread only; work on other queues
// holds the model weakly, and what it brings back for a model that is gone is
// dropped. Downloads already running still finish and post.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "home/Published.h"
#include "ui/pickers/models/CategoryBackgroundItem.h"
#include "ui/base/ModelHandle.h"
#include "ui/pickers/models/OnlineBackgroundItem.h"
#include "ui/pickers/models/PhotoSearchReply.h"
#include "ui/pickers/models/PhotoSearchRequest.h"

namespace velorin::ui {

class WebBackgroundViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool quering READ quering WRITE setQuering NOTIFY queringChanged)

public:
    // Where the photo service and its key come from (the user defaults).
    using ServiceSource = std::function<PhotoService()>;

    explicit WebBackgroundViewModel(QObject* parent = nullptr);
    ~WebBackgroundViewModel() override;

    VELORIN_PUBLISHED(std::vector<OnlineBackgroundItemRef>, bgItems, setBgItems);
    VELORIN_PUBLISHED(std::vector<CategoryBackgroundItemRef>, categoryItems, setCategoryItems);
    VELORIN_PUBLISHED(bool, quering, setQuering) = true;
    // Why the last search could not ask the photo service (its user defaults
    // are missing or not usable); the window says so in place of the photos.
    VELORIN_PUBLISHED(PhotoServiceFault, serviceFault, setServiceFault) = PhotoServiceFault::none;

public:
    int searchPage = 1;
    std::string searchKey = "office background";

    void search();
    void selectCategory(const CategoryBackgroundItemRef& category);
    void searchText(const std::optional<QString>& text);
    void download(const OnlineBackgroundItemRef& photo);

    void setServiceSource(ServiceSource source) { service_ = std::move(source); }
    // Searches started so far by a category or a text (the generation of replies kept).
    std::uint64_t generation() const { return generation_; }

Q_SIGNALS:
    void changed();
    void bgItemsChanged();
    void categoryItemsChanged();
    void queringChanged();
    void serviceFaultChanged();

private:
    void startGeneration();
    void append(std::vector<PhotoEntry> photos);
    void forwardChanges(const QObject* item);

    ServiceSource service_;
    std::uint64_t generation_ = 0;
    ModelHandle<WebBackgroundViewModel> handle_{this};
};

}  // namespace velorin::ui
