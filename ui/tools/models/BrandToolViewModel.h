// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The brand panel's model: the overlay's switch, its image (imported into the
// assets folder, or removed), zoom, transparency and corner. Each change is
// written to its row of the settings table at once and then announced to the
// home controller by the brand-config notice with the model's BrandConfig,
// which the controller adopts and lays out.
//
// Notices per action: switch 1, slider 1 per value, corner 1, import 2 (none
// when cancelled or when the copy fails), remove 2, shown 1.
//
// Files: an image's copy is "<assets>/<UUID>.<extension>" (the extension kept
// only when it is 1 to 8 letters or digits). The stored path comes from a
// settings file that anyone may edit, so a copy is deleted only when it is a
// plain file lying directly in the assets folder.
//
// The chosen file is checked first as a background picture would be (read,
// its declared size within limits, decoded): a file that is no usable picture
// is refused, nothing is copied and the overlay stays as it was. A refusal,
// and a copy that fails (logged, with the system's reason), are published as
// importFailure, which the panel shows; the next import, a removal or a new
// showing clears it.
//
// The stored logo is looked at each time the panel shows it (and when the
// switch is turned on while it is known unusable): a copy that was deleted
// or damaged since (between two runs, say) is published as storedLogoFailure,
// which the panel says, and the switch goes off (written and posted), so the
// brand shows as off until a logo is there again. A stored file is decoded
// for this once per run and state of the file (its size and time).
//
// A change whose row the settings table could not take (the disk is full)
// holds for this run: keepNotice says so (home/UnkeptChanges.h) until the
// row is written, and loading the panel again keeps it in force instead of
// the row. A copy of an image goes only once neither the overlay nor the
// settings name it: a path that could not be stored leaves the copy the row
// still names.
//
// Threads: the main thread, but for an import's check, copy and decoding,
// which run on a queue of the model's own, one import after the other; the
// outcome comes back on the main queue (dropped when the model has gone), and
// only then does anything change, be written or be posted; the copy it
// replaced is removed on that queue afterwards, as is the copy that a removal
// of the image takes away (the settings change at once). The picture the
// check decoded goes to the controller with the config (importedPicture), so
// the overlay does not decode the file again.
#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "home/BackgroundFileCheck.h"
#include "home/BrandConfig.h"
#include "home/Published.h"
#include "home/UnkeptChanges.h"
#include "platform/dispatch/Queue.h"
#include "ui/tools/models/BrandPostionItem.h"
#include "ui/tools/models/FileChooser.h"

namespace velorin {

class ConfigDb;
using BrandPostionItemList = std::vector<BrandPostionItemRef>;

// Why an import failed: the picture check's refusal of the file, or, for a
// file that passed it, the system's words for the copy that failed.
struct BrandImportFailure {
    std::optional<BackgroundRefusal> refusal;
    std::string cause;
};

// Why the logo the settings name cannot be shown: it is gone, or the
// picture check's refusal of what is there.
struct StoredLogoFailure {
    bool missing = false;
    std::optional<BackgroundRefusal> refusal;  // when it is there
};

// Where the brand model keeps its settings and copies, and how it asks for a
// file (tests give their own).
struct BrandToolPlaces {
    ConfigDb* settings = nullptr;  // none: the shared settings table
    std::string assetsFolder;      // empty: SettingManager's assets folder, asked at each use
    std::shared_ptr<FileChooser> chooser;
};

class BrandToolViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool brandOpened READ brandOpened WRITE setBrandOpened NOTIFY brandOpenedChanged)
    Q_PROPERTY(bool brandimported READ brandimported WRITE setBrandimported NOTIFY brandimportedChanged)
    Q_PROPERTY(qint64 zoomValue READ zoomValue WRITE setZoomValue NOTIFY zoomValueChanged)
    Q_PROPERTY(
        qint64 transparencyValue READ transparencyValue WRITE setTransparencyValue NOTIFY transparencyValueChanged)

public:
    using Places = BrandToolPlaces;
    explicit BrandToolViewModel(Places places = {});

    VELORIN_PUBLISHED(bool, brandimported, setBrandimported) = false;
    VELORIN_PUBLISHED(std::optional<std::string>, brandFilePath, setBrandFilePath);
    VELORIN_PUBLISHED(BrandPostionItemList, brandPositionItems, setBrandPositionItems);
    // Why the last import failed; none after a good one.
    VELORIN_PUBLISHED(std::optional<BrandImportFailure>, importFailure, setImportFailure);
    // An import is being checked and copied; its outcome is not known yet.
    VELORIN_PUBLISHED(bool, importing, setImporting) = false;
    // Why the stored logo cannot be shown; none while it can, or while no
    // logo is stored.
    VELORIN_PUBLISHED(std::optional<StoredLogoFailure>, storedLogoFailure, setStoredLogoFailure);
    // Empty while every change was kept; else that one could not be kept
    // for the next start, and why.
    VELORIN_PUBLISHED(std::string, keepNotice, setKeepNotice);

public:
    // Every assignment runs its handler: the switch's setOpen, the zoom's and
    // the transparency's store and notice.
    bool brandOpened() const { return brandOpened_; }
    void setBrandOpened(bool opened);
    int64_t zoomValue() const { return zoomValue_; }
    void setZoomValue(int64_t zoom);
    int64_t transparencyValue() const { return transparencyValue_; }
    void setTransparencyValue(int64_t transparency);

    const BrandConfigRef& brandConfig() const { return brandConfig_; }
    const std::shared_ptr<FileChooser>& fileChooser() const { return chooser_; }
    void setFileChooser(std::shared_ptr<FileChooser> chooser) { chooser_ = std::move(chooser); }
    std::string assetsFolder() const;

    virtual void makePositionItems();
    // The stored settings into the panel: the switch (written back and
    // announced), the image, the sliders (announced, nothing written) and
    // the mark of the corner in force (the stored one, else top left) alone.
    virtual void loadBrandConfig();
    virtual void setOpen();
    // Asks for the file on the main thread; checks, copies and decodes it
    // off it (see above).
    virtual void importImage();
    // Imports chosen whose outcome has not come back yet, and copies still
    // being removed (an import's replaced copy, a removed image's).
    int importsRunning() const { return importsRunning_; }
    // Looks at the stored logo off the main thread (see above); looks still
    // under way.
    void checkStoredLogo();
    int logoChecksRunning() const { return logoChecksRunning_; }
    virtual std::optional<std::string> chooseImageFile();
    virtual void removeImage();
    virtual void selectPosition(const BrandPostionItemRef& item);

Q_SIGNALS:
    void brandOpenedChanged();
    void brandimportedChanged();
    void brandFilePathChanged();
    void zoomValueChanged();
    void transparencyValueChanged();
    void brandPositionItemsChanged();
    void importFailureChanged();
    void importingChanged();
    void storedLogoFailureChanged();
    void keepNoticeChanged();
    // A corner item's hover or mark changed; the panel repaints its cell.
    void positionItemChanged(velorin::BrandPostionItem* item);

private:
    struct ImportOutcome;
    struct LogoCheck;
    // Back on the main thread: what the look at the stored logo found.
    void storedLogoChecked(const LogoCheck& check);

    ConfigDb& settings() const;
    // Back on the main thread: the import's outcome applied.
    void finishImport(ImportOutcome& outcome);
    // An import's last step is done.
    void endImport();
    void post() const;
    // A slider's assignment: stored, announced, into the config, written, posted.
    void assignSlider(const char* name, int64_t& field, int64_t value, void (BrandToolViewModel::*changed)(),
                      void (BrandConfig::*configSetter)(int64_t), const char* key);
    // Deletes a copy of ours (a plain file directly in the assets folder) on
    // the import's queue, after the imports before it: removing a large file
    // takes a while. Counted among importsRunning until it is done.
    void deleteCopy(const std::optional<std::string>& path);
    // Deletes those of `copies` that neither the overlay nor the settings row name.
    void dropUnnamedCopies(std::initializer_list<std::optional<std::string>> copies);
    // Writes the row and notes what that came to (a load's write-back says nothing).
    void store(const char* key, const std::string& value);
    void noteWrite(const char* key, bool written, const std::string& why);

    ConfigDb* settings_;
    std::string assetsFolder_;
    std::shared_ptr<FileChooser> chooser_;
    bool brandOpened_ = false;
    int64_t zoomValue_ = 50;
    int64_t transparencyValue_ = 100;
    BrandConfigRef brandConfig_;
    std::vector<QMetaObject::Connection> subscriptions_;
    dispatch::QueueRef importQueue_;
    int importsRunning_ = 0;
    int logoChecksRunning_ = 0;
    // The stored file as last looked at, and what was found.
    std::string checkedPath_;
    std::optional<BrandPicture::Stamp> checkedStamp_;
    std::optional<StoredLogoFailure> checkedFailure_;
    UnkeptChanges unkept_;
    bool loading_ = false;
};

}  // namespace velorin
