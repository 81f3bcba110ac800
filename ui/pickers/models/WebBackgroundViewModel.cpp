// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/WebBackgroundViewModel.h"

#include <array>

#include "core/AppFolders.h"
#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "home/BackgroundItem.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/pickers/models/Downloader.h"

namespace velorin::ui {
namespace {

// Runs the photo searches and downloads behind a window and keeps its lists up to date. Choosing a
// category or entering text starts a new generation, then search() copies the key, page and
// generation into a job on the global queue. The reply returns to the main thread and is appended
// only if the generation still matches. Downloads run apart from this and end in a notification
// carrying a new local background. Items created here have their signals tied to changed(). These
// rows hold the fixed categories.
struct CategoryRow {
    const char* icon;
    const char* searchKey;
    const char* label;
};

constexpr std::array<CategoryRow, 7> kCategories{{
    {"ic_bg_zoom", "zoom background", "Zoom"},
    {"ic_bg_office", "office background", "office"},
    {"ic_bg_beach", "beach background", "beach"},
    {"ic_bg_outdoor", "wallpaper", "outdoor"},
    {"ic_bg_nature", "nature background", "nature"},
    {"ic_bg_art", "art background", "art"},
    {"ic_bg_abstract", "abstract background", "abstract"},
}};

void print(const std::vector<std::string>& lines) {
    for (const auto& line : lines) log::console(line);
}

// A finished download as a new local image background.
BackgroundItemRef localImageBackground(const std::string& path) {
    // The one file serves as both picture and preview.
    auto item = std::make_shared<BackgroundItem>();
    item->url = path;
    item->thumbnailUrl = path;
    item->local = true;
    return item;
}

}  // namespace

// Stores the function, not its result, so each search reads the user defaults afresh.
WebBackgroundViewModel::WebBackgroundViewModel(QObject* parent)
    : QObject(parent), service_(photoServiceFromDefaults) {
    std::vector<CategoryBackgroundItemRef> categories;
    for (const auto& row : kCategories) {
        auto item = std::make_shared<CategoryBackgroundItem>();
        item->thumbnailUrl = row.icon;
        item->searchKey = row.searchKey;
        item->category = row.label;
        forwardChanges(item.get());
        categories.push_back(std::move(item));
    }
    // Only marks the first row and starts no search; front() needs kCategories to have at least
    // one row.
    categories.front()->setSelected(true);
    setCategoryItems(std::move(categories));
}

WebBackgroundViewModel::~WebBackgroundViewModel() = default;

void WebBackgroundViewModel::forwardChanges(const QObject* item) {
    if (auto* category = qobject_cast<const CategoryBackgroundItem*>(item)) {
        connect(category, &CategoryBackgroundItem::hoverChanged, this, &WebBackgroundViewModel::changed);
        connect(category, &CategoryBackgroundItem::selectedChanged, this, &WebBackgroundViewModel::changed);
    } else if (auto* photo = qobject_cast<const OnlineBackgroundItem*>(item)) {
        connect(photo, &OnlineBackgroundItem::progressChanged, this, &WebBackgroundViewModel::changed);
        connect(photo, &OnlineBackgroundItem::selectedChanged, this, &WebBackgroundViewModel::changed);
        // Connects the user object the photo holds now; if `user` were replaced later, hover
        // changes of the new one would not be forwarded.
        connect(photo->user.get(), &BackgroundItemUser::hoverChanged, this, &WebBackgroundViewModel::changed);
    }
}

void WebBackgroundViewModel::search() {
    setQuering(true);
    // Read on the calling thread and copied into the job. An empty source gives a PhotoService
    // without a key, which is reported as noKey.
    const PhotoService service = service_ ? service_() : PhotoService{};
    setServiceFault(photoServiceFault(service));
    const std::uint64_t generation = generation_;
    auto model = handle_.weak();
    // The key and page are copied because the members may change on the main thread while the job
    // runs.
    dispatch::Queue::global()->async([model, service, generation, key = searchKey, page = searchPage] {
        const auto request = photoSearchRequest(service, key, page);
        // Returning here, or after a failed transfer below, leaves `quering` true, as only a
        // posted reply clears it.
        if (!request) return;
        const auto response = http::perform(*request);
        if (!response.ok) {
            log::info("Online photos: the search failed: " + response.error);
            return;
        }
        auto reply = readPhotoSearchReply(response.status, response.body);
        print(reply.printed);
        dispatch::postToMain(model, [generation, reply = std::move(reply)](WebBackgroundViewModel& m) mutable {
            // A reply to a search that a newer category or text replaced.
            if (generation != m.generation_) return;
            // Appended before `quering` is cleared, so whoever reacts to that change already finds
            // the new photos.
            m.append(std::move(reply.photos));
            if (reply.finished) m.setQuering(false);
        });
    });
}

// Fills a copy of the list and sets it once, so a page of 30 photos replaces the list once, not 30
// times. An empty page leaves the list untouched.
void WebBackgroundViewModel::append(std::vector<PhotoEntry> photos) {
    if (photos.empty()) return;
    auto items = bgItems();
    for (auto& entry : photos) {
        auto item = std::make_shared<OnlineBackgroundItem>();
        item->thumbnailUrl = std::move(entry.thumb);
        item->url = std::move(entry.raw);
        item->user->userName = std::move(entry.userName);
        item->user->html = std::move(entry.html);
        item->user->headUrl = std::move(entry.headUrl);
        forwardChanges(item.get());
        items.push_back(std::move(item));
    }
    setBgItems(std::move(items));
}

void WebBackgroundViewModel::startGeneration() {
    ++generation_;
    setBgItems({});
    searchPage = 1;
}

void WebBackgroundViewModel::selectCategory(const CategoryBackgroundItemRef& category) {
    if (!category) return;
    category->setSelected(true);
    // Compared by id rather than by pointer, so a different object with the same categoryId does
    // not deselect the listed one.
    for (const auto& other : categoryItems())
        if (other->categoryId != category->categoryId) other->setSelected(false);
    // Must come before search(), which captures the generation: if it went from 3 to 4 afterwards,
    // the new search's own reply would be dropped as outdated.
    startGeneration();
    searchKey = category->searchKey.value_or("");
    search();
}

// Nothing happens without a text, but an empty one is searched like any other.
void WebBackgroundViewModel::searchText(const std::optional<QString>& text) {
    if (!text) return;
    for (const auto& category : categoryItems()) category->setSelected(false);
    startGeneration();
    searchKey = text->toStdString();
    search();
}

void WebBackgroundViewModel::download(const OnlineBackgroundItemRef& photo) {
    if (!photo || !photo->url || photo->downloading) return;
    // A new UUID each time means that downloading the same photo again does not overwrite the
    // earlier file.
    const std::string target = AppFolders::backgroundFolder() + "/" + GenerateUUID::generateUUID() + ".jpeg";
    auto downloader = Downloader::create();
    downloader->maxBytes = imaging::kMaxImageFileBytes;
    // Only a picture is kept: an error page or a damaged file never becomes a background.
    downloader->verify = [](const std::string& file) { return imaging::readImageFile(file) != nullptr; };
    // Both callbacks hold the photo, not the model, so the transfer can finish after the list is
    // emptied or the model is gone.
    downloader->progressEvent = [photo](const Downloader::Progress& progress) {
        photo->setProgress(Downloader::percent(progress));
    };
    downloader->completeEvent = [photo](bool failed, const std::string& path) {
        // Cleared before `failed` is tested, so a photo whose download failed can be tried again.
        photo->downloading = false;
        photo->setProgress(0);
        if (failed) return;
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::addBackground,
                                                         localImageBackground(path));
    };
    // Set before the transfer starts, because completeEvent clears it; set afterwards, it could
    // stay true and block later downloads of this photo.
    photo->downloading = true;
    downloader->download(*photo->url, target);
}

}  // namespace velorin::ui
