// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The background panel's model: the four tool entries (original, chroma key,
// AI blur, AI cut-out), which switch the current scene's AI-background and
// chroma-key stages on and off, and the list of backgrounds (ten built-in
// pictures, the pictures of the Background folder, imports and what the
// add-background dialogs post), whose choice goes to the home controller with
// the change-background notice.
//
// Rules the tool operations keep for the current scene: the AI stage runs
// exactly while the blur or the cut-out entry is on, at most one of them is
// on, the chroma-key stage runs exactly while its entry is on, and an AI tool
// and the chroma key exclude each other. The original entry is never on;
// tapping it also posts the change-background notice with no item, so the
// controller lets a still picture chosen before go.
//
// Threads: everything on the main thread except the folder listing (global
// queue; each found item is appended on the main queue, and a listing of an
// earlier showing is dropped), an import's check and copy (global queue; the
// outcome comes back on the main queue) and a deletion's file removal
// (global queue, waited for). Reads of the chain hold the adjust service's
// lock.
//
// Files: deletion removes only a local item's own files, and only plain files
// (or links themselves) lying directly in the Background or Thumbnail folder.
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/adjust/AdjustService.h"
#include "home/BackgroundFileCheck.h"
#include "home/BackgroundItem.h"
#include "home/Published.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/tools/models/BackgroundToolItem.h"
#include "ui/tools/models/DetailToolBaseViewModel.h"
#include "ui/tools/models/FileChooser.h"

namespace velorin {

using BackgroundToolItemList = std::vector<BackgroundToolItemRef>;
using BackgroundItemList = std::vector<BackgroundItemRef>;

class BackgroundToolViewModel : public DetailToolBaseViewModel {
    Q_OBJECT
    Q_PROPERTY(
        velorin::BackgroundToolItemList bgToolItems READ bgToolItems WRITE setBgToolItems NOTIFY bgToolItemsChanged)
    Q_PROPERTY(velorin::BackgroundItemList bgItems READ bgItems WRITE setBgItems NOTIFY bgItemsChanged)

public:
    // A file in the Background folder as the listing found it.
    struct Listed {
        std::string url;
        std::string thumbnailUrl;
    };

    explicit BackgroundToolViewModel(std::shared_ptr<AdjustService> adjustService = AdjustService::shared(),
                                     std::shared_ptr<FileChooser> chooser = nullptr);
    ~BackgroundToolViewModel() override;

    VELORIN_PUBLISHED(BackgroundToolItemList, bgToolItems, setBgToolItems);
    VELORIN_PUBLISHED(BackgroundItemList, bgItems, setBgItems);

public:
    const BackgroundItemRef& lastItemSelected() const { return lastItemSelected_; }
    const notify::Token& addObserver() const { return addObserver_; }
    const std::shared_ptr<AdjustService>& adjustService() const { return adjustService_; }
    const std::shared_ptr<FileChooser>& fileChooser() const { return chooser_; }
    void setFileChooser(std::shared_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }

    // What the panel runs when it comes on screen and when it leaves.
    void appear();
    void disappear();

    virtual void syncBackgroundSelection(const ScenesItemRef& scene);
    virtual void makeToolItems();
    virtual void loadBuiltInBackgrounds();
    virtual void loadLocalBackgrounds();
    virtual void observeBackgroundItems();
    virtual void selectBackground(const BackgroundItemRef& item);
    virtual void deleteBackground(const BackgroundItemRef& item);
    virtual void openImportPanel();
    // Checks the file and copies a picture off the main thread, then lists
    // and chooses it, or reports why not (importRefused).
    virtual void importFile(const std::string& path);
    // Imports checked or copied now, whose outcome is not yet known.
    int importsRunning() const { return importsRunning_; }
    virtual void applyAiTool(RemoveToolType type);
    virtual void clearTools();
    virtual void stopAiTool();
    virtual void toggleChromaKey(RemoveToolType type);
    virtual void toolItemTapped(const BackgroundToolItemRef& item);
    virtual void observeAddBackground();
    void onSceneChanged(const ScenesItemRef& scene) override;
    void cameraAllReset() override { clearTools(); }

    // The files of `folder` as listed items: regular files only, in the
    // order the file system gives, skipping "Thumbnail" and names beginning
    // with a dot; each with its 128 x 72 thumbnail in `thumbnailFolder` (made
    // when missing, else the file itself). Runs on the caller's thread.
    static std::vector<Listed> listFolder(const std::string& folder, const std::string& thumbnailFolder);

Q_SIGNALS:
    void bgToolItemsChanged();
    void bgItemsChanged();
    // A listed entry's own flags changed (hovered, selected); the panel
    // repaints that entry's cell.
    void toolItemChanged(velorin::BackgroundToolItem* item);
    void backgroundItemChanged(velorin::BackgroundItem* item);
    // The file chosen for import cannot be a background: nothing was copied,
    // listed or chosen.
    void importRefused(const std::string& path, const velorin::BackgroundRefusal& refusal);

private:
    void appendBackground(const BackgroundItemRef& item);
    // Several at once: one new list, one notice for the panel.
    void appendBackgrounds(const std::vector<BackgroundItemRef>& items);
    void forwardChanges(const BackgroundItemRef& item);
    BackgroundToolItemRef firstTool(RemoveToolType type) const;
    bool toolIsOn(RemoveToolType type) const;
    void tellMetadataChanged(const IAdjustRef& adjust) const;

    std::shared_ptr<AdjustService> adjustService_;
    std::shared_ptr<FileChooser> chooser_;
    std::vector<QMetaObject::Connection> toolSubscriptions_;
    std::vector<QMetaObject::Connection> subscriptions_;
    BackgroundItemRef lastItemSelected_;
    notify::Token addObserver_;
    // The number of the folder listing whose items are taken; a listing
    // that finishes under another number is dropped.
    int listingNumber_ = 0;
    int importsRunning_ = 0;
};

}  // namespace velorin
