// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/BackgroundToolViewModel.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>

#include "core/AppFolders.h"
#include "core/ImageHelper.h"
#include "core/NotificationDefines.h"
#include "engine/ai/AIAjsutLabel.h"
#include "home/BackgroundFileCheck.h"
#include "home/MainThreadQt.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "ui/tools/models/ImportTarget.h"

namespace velorin {

namespace fs = std::filesystem;

namespace {

// Keeps the background panel's picture list and tool entries in step with the adjust service.
// Appearing fills the list with the built-in pictures at once and adds the background folder's
// files later, from a worker; imports also do their file work on a worker and finish on the main
// thread. Choosing a picture posts changeBackground and may switch on AI removal, while tapping a
// tool adds or removes adjusts and mirrors the result in the entries' selected flags. Workers hold
// only a weak pointer, so results for a destroyed model are dropped.
constexpr int kThumbnailWidth = 128;
constexpr int kThumbnailHeight = 72;

// Gives null both when the metadata holds another kind of label and when it holds an empty
// reference, so callers test the result before setting the blur.
AIAjsutLabelRef aiLabelOf(const IAdjustRef& adjust) {
    const auto label = adjust->adjustMetadata()->adjustLabel();
    if (const auto* ai = std::get_if<AIAjsutLabelRef>(&label); ai && *ai) return *ai;
    return nullptr;
}

bool extensionIsMp4(const std::string& path) {
    std::string extension = fs::path(path).extension().string();
    // Lower-casing makes "CLIP.MP4" count as a movie too. The parameter is unsigned because
    // std::tolower is undefined for negative character values.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".mp4";
}

}  // namespace

// A null service falls back to the shared one. The chooser may be null, in which case
// openImportPanel does nothing.
BackgroundToolViewModel::BackgroundToolViewModel(std::shared_ptr<AdjustService> adjustService,
                                                 std::shared_ptr<FileChooser> chooser)
    : adjustService_(adjustService ? std::move(adjustService) : AdjustService::shared()), chooser_(std::move(chooser)) {
    makeToolItems();
}

BackgroundToolViewModel::~BackgroundToolViewModel() {
    if (addObserver_) notify::NotificationCenter::defaultCenter().removeObserver(addObserver_);
}

// ---- showing ---------------------------------------------------------------------

void BackgroundToolViewModel::appear() {
    observeAddBackground();
    // An item can outlive the list, as lastItemSelected_ holds on to one, so its connections are
    // cut by hand. The order from here matters: the built-in pictures must be listed before
    // observeBackgroundItems connects them, while the folder's files, arriving later, are
    // connected by appendBackgrounds.
    for (const auto& connection : subscriptions_) disconnect(connection);
    subscriptions_.clear();
    setBgItems({});
    loadBuiltInBackgrounds();
    observeBackgroundItems();
    loadLocalBackgrounds();
    addObservers();
    // With no scene given, this takes the tools' flags from the adjust chain and leaves no listed
    // picture selected.
    onSceneChanged(nullptr);
}

void BackgroundToolViewModel::disappear() {
    if (addObserver_) notify::NotificationCenter::defaultCenter().removeObserver(addObserver_);
    removeObservers();
}

// ---- the lists -----------------------------------------------------------------------

void BackgroundToolViewModel::makeToolItems() {
    struct Entry {
        RemoveToolType type;
        const char* thumbnail;
        const char* title;
    };
    // The order is part of the contract: onSceneChanged reaches chroma key, blur and removal by
    // the positions 1, 2 and 3.
    const Entry entries[] = {{RemoveToolType::orignal, "im_tool_original", "original"},
                             {RemoveToolType::chromakey, "im_tool_chromakey", "chromakey"},
                             {RemoveToolType::ai_blur, "im_tool_blur", "blur"},
                             {RemoveToolType::ai_remove, "im_tool_remove", "remove"}};
    auto tools = bgToolItems();
    for (const auto& entry : entries) {
        auto item = std::make_shared<BackgroundToolItem>();
        item->removeType = entry.type;
        item->thumbnailUrl = entry.thumbnail;
        item->title = entry.title;
        tools.push_back(item);
        setBgToolItems(tools);
    }
    for (const auto& item : bgToolItems()) {
        BackgroundToolItem* raw = item.get();
        // The raw pointer keeps the lambda from owning its own sender, and the connection ends
        // when that sender is destroyed. These connections are kept apart from subscriptions_, so
        // they survive the clearing done by appear.
        toolSubscriptions_.push_back(
            connect(raw, &BackgroundToolItem::selectedChanged, this, [this, raw] { Q_EMIT toolItemChanged(raw); }));
    }
}

void BackgroundToolViewModel::loadBuiltInBackgrounds() {
    auto items = bgItems();
    for (int i = 1; i <= 10; ++i) {
        auto item = std::make_shared<BackgroundItem>();
        // Built-in pictures are known by name, not by path: i = 3 gives "bg_t_3" and "bg_3". With
        // local set to false, deleteBackground takes them off the list without touching a file.
        item->thumbnailUrl = "bg_t_" + std::to_string(i);
        item->url = "bg_" + std::to_string(i);
        item->type = BackgroundType::image;
        item->local = false;
        items.push_back(item);
    }
    setBgItems(std::move(items));
}

// Connects one item's hover and selection signals to the model's single change signal. Calling it
// twice for an item would announce each of its changes twice.
void BackgroundToolViewModel::forwardChanges(const BackgroundItemRef& item) {
    BackgroundItem* raw = item.get();
    auto forward = [this, raw] { Q_EMIT backgroundItemChanged(raw); };
    subscriptions_.push_back(connect(raw, &BackgroundItem::hoveredChanged, this, forward));
    subscriptions_.push_back(connect(raw, &BackgroundItem::selectedChanged, this, forward));
}

void BackgroundToolViewModel::observeBackgroundItems() {
    for (const auto& item : bgItems()) forwardChanges(item);
}

void BackgroundToolViewModel::appendBackground(const BackgroundItemRef& item) { appendBackgrounds({item}); }

// The whole batch is published by one setBgItems call, and an empty batch announces nothing. Only
// the added items are connected, because the earlier ones already are.
void BackgroundToolViewModel::appendBackgrounds(const std::vector<BackgroundItemRef>& added) {
    if (added.empty()) return;
    auto items = bgItems();
    items.insert(items.end(), added.begin(), added.end());
    setBgItems(std::move(items));
    for (const auto& item : added) forwardChanges(item);
}

std::vector<BackgroundToolViewModel::Listed> BackgroundToolViewModel::listFolder(const std::string& folder,
                                                                                 const std::string& thumbnailFolder) {
    // This runs on a worker and uses only its arguments, not the model. A folder that cannot be
    // opened gives an empty list.
    std::vector<Listed> listed;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return listed;
    // The error-code form of increment is used because the plain ++ throws. A failure part-way
    // ends the walk and keeps the files found so far.
    for (const auto end = fs::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name == "Thumbnail" || name.empty() || name.front() == '.') continue;
        // Only the folder's own files: no sub-folders, and no links that
        // would reach a file elsewhere.
        std::error_code statusError;
        if (!fs::is_regular_file(it->symlink_status(statusError)) || statusError) continue;
        Listed item;
        item.url = folder + "/" + name;
        const std::string thumbnail = thumbnailFolder + "/" + name;
        // A thumbnail has the same file name as its picture, so one made earlier is used again.
        // Otherwise one is made at 128 x 72, and if that fails the picture itself serves as its
        // own thumbnail.
        if (fs::is_regular_file(fs::symlink_status(thumbnail, statusError))) {
            item.thumbnailUrl = thumbnail;
        } else {
            item.thumbnailUrl =
                ImageHelper::makeThumbnail(item.url, thumbnail, kThumbnailWidth, kThumbnailHeight).value_or(item.url);
        }
        listed.push_back(std::move(item));
    }
    return listed;
}

void BackgroundToolViewModel::loadLocalBackgrounds() {
    // Each listing carries a number so that a late one can be recognised. If the panel appears
    // twice quickly, the first result arrives with 1 while listingNumber_ is already 2 and is
    // dropped; otherwise the folder's files would be listed twice.
    const int number = ++listingNumber_;
    QPointer<BackgroundToolViewModel> weak(this);
    dispatch::Queue::global()->async([weak, number] {
        const std::string folder = AppFolders::backgroundFolder();
        const std::string thumbnails = AppFolders::thumbnailFolder();
        // The whole listing in one step: the panel lays its grid out once,
        // not once a file.
        dispatch::postToMain(weak, [number, listed = listFolder(folder, thumbnails)](BackgroundToolViewModel& self) {
            if (self.listingNumber_ != number) return;  // an earlier showing's
            // The worker hands over plain strings and the items are created here, so these
            // QObjects belong to the main thread, where their signals are used.
            std::vector<BackgroundItemRef> items;
            items.reserve(listed.size());
            for (const auto& entry : listed) {
                auto item = std::make_shared<BackgroundItem>();
                item->url = entry.url;
                item->thumbnailUrl = entry.thumbnailUrl;
                item->local = true;
                item->type = BackgroundType::image;
                items.push_back(std::move(item));
            }
            self.appendBackgrounds(items);
        });
    });
}

// ---- choosing, deleting, importing ---------------------------------------------------

void BackgroundToolViewModel::selectBackground(const BackgroundItemRef& item) {
    if (!item) return;
    item->setSelected(true);
    // The comparison matters when the same picture is chosen again: without it, the item just
    // selected would be switched off at once.
    if (lastItemSelected_ && lastItemSelected_ != item) lastItemSelected_->setSelected(false);
    lastItemSelected_ = item;
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeBackground, item);
    // A background needs the camera picture cut out, so AI removal is switched on unless it or
    // chroma key already does that. The early return is essential because applyAiTool is a toggle
    // and would switch a running removal off. If blur is on, the call changes it to removal.
    if (toolIsOn(RemoveToolType::ai_remove) || toolIsOn(RemoveToolType::chromakey)) return;
    applyAiTool(RemoveToolType::ai_remove);
}

void BackgroundToolViewModel::deleteBackground(const BackgroundItemRef& item) {
    if (!item) return;
    auto items = bgItems();
    // Entries are matched by bgId, so a different object with the same id also removes the listed
    // one.
    std::erase_if(items, [&](const BackgroundItemRef& entry) { return entry->bgId == item->bgId; });
    setBgItems(std::move(items));
    // A built-in or remote item names no file of ours.
    if (!item->local) return;
    const auto thumbnail = item->thumbnailUrl;
    const auto url = item->url;
    // The work runs on the global queue but the call waits for it, so the removal has been
    // attempted by the time this returns. For a picture imported since the panel appeared, both
    // paths name the same file.
    dispatch::Queue::global()->sync([thumbnail, url] {
        const std::vector<std::string> folders{AppFolders::backgroundFolder(), AppFolders::thumbnailFolder()};
        AppFolders::removeFileIn(thumbnail, folders);
        AppFolders::removeFileIn(url, folders);
    });
}

void BackgroundToolViewModel::openImportPanel() {
    if (!chooser_) return;
    FileChooser::Request request;
    request.mimeTypes = imageMimeTypes();
    request.mimeTypes.push_back("video/mp4");
    // Cancelling the chooser gives no path and changes nothing.
    if (const auto path = chooser_->chooseFile(request)) importFile(*path);
}

void BackgroundToolViewModel::importFile(const std::string& path) {
    auto item = std::make_shared<BackgroundItem>();
    item->local = true;
    // The extension alone decides between movie and picture here; the check on the worker is then
    // told which kind to expect.
    const bool movie = extensionIsMp4(path);
    if (movie) {
        // A video plays where it lies and is not listed.
        item->type = BackgroundType::video;
        item->url = path;
    } else {
        // The item already names the copy's destination although the copy is made later on the
        // worker. The full picture stands in as thumbnail until the next appear lists the folder
        // and finds or makes a small one.
        const std::string target = importTarget(AppFolders::backgroundFolder(), path);
        item->type = BackgroundType::image;
        item->url = target;
        item->thumbnailUrl = target;
    }
    // Raised before the work is queued and lowered in the main-thread step ahead of the refusal
    // test, so accepted and refused files both balance the count.
    ++importsRunning_;
    // The file is checked (decoded, for a picture) and copied off the main
    // thread; a file that cannot be a background is neither copied nor
    // listed nor chosen, and the panel is told why. The checked picture goes
    // with the item, so that showing it decodes nothing again.
    QPointer<BackgroundToolViewModel> weak(this);
    dispatch::Queue::global()->async([weak, path, movie, item] {
        imaging::ImageRef decoded;
        // The steps depend on each other: only a picture that passed the check is copied, and a
        // failed copy becomes a refusal of its own. A movie skips the copy, as its url is the
        // chosen path.
        auto refusal = BackgroundFileCheck::importable(path, movie, &decoded);
        // The copy routine says why it failed.
        if (!refusal && !movie && !AppFolders::copyReplacing(path, *item->url))
            refusal = BackgroundRefusal{BackgroundRefusal::Reason::notCopied};
        if (refusal) decoded = nullptr;
        dispatch::postToMain(weak, [path, movie, item, refusal, decoded = std::move(decoded)](
                                       BackgroundToolViewModel& self) mutable {
            --self.importsRunning_;
            if (refusal) {
                Q_EMIT self.importRefused(path, *refusal);
                return;
            }
            // The decoded picture is attached before the item is listed or chosen, so whoever
            // receives it through changeBackground finds it in place.
            item->checkedPicture = std::move(decoded);
            if (!movie) self.appendBackground(item);
            self.selectBackground(item);
        });
    });
}

void BackgroundToolViewModel::observeAddBackground() {
    auto& center = notify::NotificationCenter::defaultCenter();
    // Removing the earlier observer first keeps a single one after repeated calls. Two would list
    // and choose each posted picture twice.
    if (addObserver_) center.removeObserver(addObserver_);
    QPointer<BackgroundToolViewModel> weak(this);
    addObserver_ = center.addObserver(NotificationDefines::addBackground, dispatch::Queue::main(),
                                      [weak](const notify::Notification& note) {
                                          // The pointer form of any_cast gives null for a payload
                                          // of another type instead of throwing, so such a
                                          // notification is ignored.
                                          const auto* posted = std::any_cast<BackgroundItemRef>(&note.object);
                                          if (!posted || !*posted) return;
                                          const auto copy = (*posted)->listCopy();
                                          if (!weak) return;
                                          if (copy->type == BackgroundType::image) weak->appendBackground(copy);
                                          // Videos and web pages are chosen without being listed.
                                          weak->selectBackground(copy);
                                      });
}

// ---- tools ------------------------------------------------------------------------------

BackgroundToolItemRef BackgroundToolViewModel::firstTool(RemoveToolType type) const {
    for (const auto& tool : bgToolItems())
        if (tool->removeType == type) return tool;
    return nullptr;
}

bool BackgroundToolViewModel::toolIsOn(RemoveToolType type) const {
    const auto tool = firstTool(type);
    return tool && tool->selected();
}

// Tells the service's delegate, if there is one, that an adjust's metadata was edited in place.
// Callers finish their edits first.
void BackgroundToolViewModel::tellMetadataChanged(const IAdjustRef& adjust) const {
    if (auto delegate = adjustService_->adjustChangedDelegate()) delegate->metadataChangedWithAdjust(adjust);
}

// AI tools and chroma key exclude each other, so each of those branches ends the other kind before
// starting its own. A null item, an item without a type and the original entry all reach the last
// branch, which clears everything.
void BackgroundToolViewModel::toolItemTapped(const BackgroundToolItemRef& item) {
    const auto type = item ? item->removeType : std::nullopt;
    if (type == RemoveToolType::ai_blur || type == RemoveToolType::ai_remove) {
        adjustService_->removeAdjust(adjustService_->adjustFactory()->chromaKeyAdjust);
        if (auto chroma = firstTool(RemoveToolType::chromakey)) chroma->setSelected(false);
        applyAiTool(*type);
    } else if (type == RemoveToolType::chromakey) {
        // This leaves the chroma key entry's flag alone, so the toggle that follows can still tell
        // whether the key was on.
        stopAiTool();
        toggleChromaKey(RemoveToolType::chromakey);
    } else {
        clearTools();
        // No picture is chosen now: the one chosen before goes from the bars
        // beside a narrow camera picture too.
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::changeBackground, BackgroundItemRef{});
    }
    // The newest camera frame shows the tools as they are now.
    adjustService_->rerunNewestFrame();
}

void BackgroundToolViewModel::applyAiTool(RemoveToolType type) {
    const auto entry = firstTool(type);
    if (!entry) return;
    // Blur and removal are one adjust in two modes, told apart by its action and its blur amount:
    // 0.1 for blur, 0 for removal.
    const IAdjustRef adjust = adjustService_->adjustFactory()->aiRemoveAdjust;
    if (entry->selected()) {
        adjustService_->removeAdjust(adjust);
        entry->setSelected(false);
        return;
    }
    // The tapped entry is off at this point, so a true result means that the other mode is running
    // and the adjust is already in use.
    const bool otherWasOn = toolIsOn(RemoveToolType::ai_blur) || toolIsOn(RemoveToolType::ai_remove);
    const auto& metadata = adjust->adjustMetadata();
    const bool blur = type == RemoveToolType::ai_blur;
    if (auto label = aiLabelOf(adjust)) label->setBlur(blur ? 0.1f : 0.0f);
    metadata->setAdjustAction(blur ? AdjustAction::aiBlur : AdjustAction::aiRemove);
    metadata->setValueChanged(true);
    // Going from blur to removal only clears blur's flag: the adjust stays where it is with its
    // new action and is not added again. From neither mode, it has to be added.
    if (otherWasOn) {
        if (auto other = firstTool(blur ? RemoveToolType::ai_remove : RemoveToolType::ai_blur))
            other->setSelected(false);
    } else {
        adjustService_->addAdjust(adjust);
    }
    // The delegate is told only after the action, blur amount and adjust are in place, so it sees
    // the finished change.
    tellMetadataChanged(adjust);
    entry->setSelected(true);
}

void BackgroundToolViewModel::stopAiTool() {
    const IAdjustRef adjust = adjustService_->adjustFactory()->aiRemoveAdjust;
    adjustService_->removeAdjust(adjust);
    // Chroma key is skipped because its adjust is not touched here; clearing its flag would make
    // toggleChromaKey switch a running key on instead of off.
    for (const auto& tool : bgToolItems())
        if (tool->removeType != RemoveToolType::chromakey) tool->setSelected(false);
    if (auto label = aiLabelOf(adjust)) label->setBlur(0.0f);
    tellMetadataChanged(adjust);
}

void BackgroundToolViewModel::toggleChromaKey(RemoveToolType type) {
    const auto entry = firstTool(type);
    if (!entry) return;
    const IAdjustRef chroma = adjustService_->adjustFactory()->chromaKeyAdjust;
    // The flag decides the direction, so it has to agree with whether the adjust is in use; both
    // are changed together here.
    if (entry->selected()) {
        adjustService_->removeAdjust(chroma);
        entry->setSelected(false);
    } else {
        adjustService_->addAdjust(chroma);
        entry->setSelected(true);
    }
}

void BackgroundToolViewModel::clearTools() {
    const auto factory = adjustService_->adjustFactory();
    adjustService_->removeAdjust(factory->aiRemoveAdjust);
    adjustService_->removeAdjust(factory->chromaKeyAdjust);
    // This covers the tool entries and the listed pictures, so the panel shows nothing chosen once
    // both adjusts are gone.
    for (const auto& tool : bgToolItems()) tool->setSelected(false);
    for (const auto& item : bgItems()) item->setSelected(false);
}

// ---- following the scene ------------------------------------------------------------

void BackgroundToolViewModel::onSceneChanged(const ScenesItemRef& scene) {
    // One look at the chain as it stands.
    const auto chain = adjustService_->chain();
    const bool chromaOn = chain->contains(*chain->factory->chromaKeyAdjust);
    // Finding the AI adjust in the chain would not tell blur from removal, so the running action
    // is asked for instead.
    const bool blurOn = chain->isRunning(AdjustCategory::aiBackground, AdjustAction::aiBlur);
    const bool removeOn = chain->isRunning(AdjustCategory::aiBackground, AdjustAction::aiRemove);
    const auto& tools = bgToolItems();
    // The positions used below need at least four entries. Position 0, the original, is left alone
    // because it stands for no adjust.
    if (tools.size() > 3) {
        tools[1]->setSelected(chromaOn);
        tools[2]->setSelected(blurOn);
        tools[3]->setSelected(removeOn);
    }
    syncBackgroundSelection(scene);
}

void BackgroundToolViewModel::syncBackgroundSelection(const ScenesItemRef& scene) {
    const auto& items = bgItems();
    // The iterator points into the published list, which must not be replaced before the function
    // ends. Only the selected flags change here.
    const auto previous = std::find_if(items.begin(), items.end(), [](const auto& item) { return item->selected(); });
    const std::optional<std::string> wanted =
        scene && scene->backgroundSource ? scene->backgroundSource->url : std::optional<std::string>();
    BackgroundItemRef target;
    // The first item with the scene's url wins if several share it. No scene, no source or an
    // unlisted url leaves the target null.
    if (wanted) {
        for (const auto& item : items)
            if (item->url == wanted) {
                target = item;
                break;
            }
    }
    // If "bg_3" is selected and the scene names "bg_5", the first goes off and the second on; if
    // both are the same item, nothing is set. Without a target the old selection is cleared. Only
    // flags change and no changeBackground is posted, so following a scene does not choose its
    // background again.
    if (target) {
        if (previous == items.end()) {
            target->setSelected(true);
        } else if ((*previous)->bgId != target->bgId) {
            (*previous)->setSelected(false);
            target->setSelected(true);
        }
    } else if (previous != items.end()) {
        (*previous)->setSelected(false);
    }
}

}  // namespace velorin
