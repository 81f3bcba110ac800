// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/BrandToolViewModel.h"

#include <QPointer>

#include <filesystem>
#include <set>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "home/MainThreadQt.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "ui/tools/models/ImportTarget.h"

namespace velorin {

namespace fs = std::filesystem;

// Keeps a logo overlay's switch, zoom, transparency, corner and picture in step across the panel's
// properties, one shared BrandConfig and the settings rows. A change by the user goes through the
// property into the config, then to its row, and ends in a brandConfig notice that carries the
// config. Checks, copies and deletions of logo files run on one serial queue and report back to
// the main thread, where the members are touched. The corner entries exist from construction on,
// while stored values arrive only with loadBrandConfig.
BrandToolViewModel::BrandToolViewModel(Places places)
    : settings_(places.settings),
      assetsFolder_(std::move(places.assetsFolder)),
      chooser_(std::move(places.chooser)),
      brandConfig_(std::make_shared<BrandConfig>()),
      importQueue_(dispatch::Queue::createSerial("com.velorin.brand.import")) {
    makePositionItems();
}

ConfigDb& BrandToolViewModel::settings() const { return settings_ ? *settings_ : ConfigDb::shared(); }

// An empty folder from the constructor means the default one, asked for again at each call.
std::string BrandToolViewModel::assetsFolder() const {
    return assetsFolder_.empty() ? SettingManager::velorinAssests() : assetsFolder_;
}

void BrandToolViewModel::post() const {
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::brandConfig, brandConfig_);
}

// Counts as a running import, so the importing state set by importImage lasts until the old file
// has been dealt with. The folder is read here, on the main thread, because the model may be gone
// when the queue gets to the job.
void BrandToolViewModel::deleteCopy(const std::optional<std::string>& path) {
    ++importsRunning_;
    QPointer<BrandToolViewModel> weak(this);
    importQueue_->async([weak, path, folder = assetsFolder()] {
        AppFolders::removeFileIn(path, {folder});
        dispatch::postToMain(weak, [](BrandToolViewModel& self) { self.endImport(); });
    });
}

// Call this after the new state is set and stored, with paths read before that: it compares them
// with the path in force and the row as they are now. If a.png gave way to b.png but the row could
// not be written, the row still says a.png and that file stays for the next load.
void BrandToolViewModel::dropUnnamedCopies(std::initializer_list<std::optional<std::string>> copies) {
    const auto inForce = brandFilePath();
    const auto named = settings().query(BrandConfig::kFilePathKey);
    // The path in force and the row's path are usually the same, so the set keeps one file from
    // being queued for deletion twice.
    std::set<std::string> dropped;
    for (const auto& copy : copies)
        if (copy && copy != inForce && copy != named && dropped.insert(*copy).second) deleteCopy(copy);
}

void BrandToolViewModel::store(const char* key, const std::string& value) {
    std::string why;
    const bool written = settings().set(key, value, &why);
    noteWrite(key, written, why);
}

// A success is passed on too, as an empty reason, so that an earlier failure noted for the key can
// be settled. The notice is set anew only when note() returns true.
void BrandToolViewModel::noteWrite(const char* key, bool written, const std::string& why) {
    if (unkept_.note(key, written ? std::nullopt : std::optional(why),
                     loading_ ? UnkeptChanges::Write::writeBack : UnkeptChanges::Write::change))
        setKeepNotice(unkept_.notice());
}

void BrandToolViewModel::makePositionItems() {
    struct Corner {
        BrandPosition position;
        const char* picture;
    };
    const Corner corners[] = {{BrandPosition::leftup, "leftup"},
                              {BrandPosition::rightup, "righup"},
                              {BrandPosition::leftdown, "leftdown"},
                              {BrandPosition::rightdown, "rightdown"}};
    auto items = brandPositionItems();
    for (const auto& corner : corners) {
        auto item = std::make_shared<BrandPostionItem>();
        item->postition = corner.position;
        item->setThunbnailUrl(std::string(corner.picture));
        items.push_back(item);
        setBrandPositionItems(items);
    }
    for (const auto& item : brandPositionItems()) {
        BrandPostionItem* raw = item.get();
        // The raw pointer keeps an entry from owning itself through its own connection. With the
        // model as context, the connections end when the model goes.
        auto forward = [this, raw] { Q_EMIT positionItemChanged(raw); };
        subscriptions_.push_back(connect(raw, &BrandPostionItem::hoverChanged, this, forward));
        subscriptions_.push_back(connect(raw, &BrandPostionItem::seletedChanged, this, forward));
        subscriptions_.push_back(connect(raw, &BrandPostionItem::thunbnailUrlChanged, this, forward));
    }
}

// Announces, stores and posts even when the value is the same as before. A repeated look that
// finds the logo still unusable ends in a call with false, which starts no further look, so the
// two cannot chase each other.
void BrandToolViewModel::setBrandOpened(bool opened) {
    home::checkMainThread("brandOpened");
    brandOpened_ = opened;
    Q_EMIT brandOpenedChanged();
    setOpen();
    // Turned on while the stored logo was unusable: it may be back.
    if (opened && storedLogoFailure()) checkStoredLogo();
}

// The shared path of both sliders: the config takes the value before the row is written and the
// notice posted, so receivers read the new value even when the write fails.
void BrandToolViewModel::assignSlider(const char* name, int64_t& field, int64_t value,
                                      void (BrandToolViewModel::*changed)(), void (BrandConfig::*configSetter)(int64_t),
                                      const char* key) {
    home::checkMainThread(name);
    field = value;
    Q_EMIT(this->*changed)();
    (brandConfig_.get()->*configSetter)(field);
    store(key, std::to_string(field));
    post();
}

void BrandToolViewModel::setZoomValue(int64_t zoom) {
    assignSlider("zoomValue", zoomValue_, zoom, &BrandToolViewModel::zoomValueChanged, &BrandConfig::setBrandZoomValue,
                 BrandConfig::kZoomKey);
}

void BrandToolViewModel::setTransparencyValue(int64_t transparency) {
    assignSlider("transparencyValue", transparencyValue_, transparency, &BrandToolViewModel::transparencyValueChanged,
                 &BrandConfig::setTransparencyValue, BrandConfig::kTransparencyKey);
}

void BrandToolViewModel::setOpen() {
    brandConfig_->setBrandOpened(brandOpened_);
    store(BrandConfig::kOpenKey, brandOpened_ ? "open" : "close");
    post();
}

void BrandToolViewModel::loadBrandConfig() {
    if (importFailure()) setImportFailure(std::nullopt);
    // A change of this run that could not be kept stays in force: its row
    // still holds what was there before the change.
    const bool opened = brandConfig_->brandOpened();
    // load() overwrites the config, so the values in force are put aside first. If the zoom row
    // says 50 and a change to 80 could not be written, load() brings 50 and the lines below it put
    // 80 back.
    const int64_t zoom = brandConfig_->brandZoomValue(), transparency = brandConfig_->transparencyValue();
    const auto path = brandConfig_->brandFilePath();
    const BrandPosition position = brandConfig_->position();
    brandConfig_->load(settings());
    if (unkept_.holds(BrandConfig::kOpenKey)) brandConfig_->setBrandOpened(opened);
    if (unkept_.holds(BrandConfig::kZoomKey)) brandConfig_->setBrandZoomValue(zoom);
    if (unkept_.holds(BrandConfig::kTransparencyKey)) brandConfig_->setTransparencyValue(transparency);
    if (unkept_.holds(BrandConfig::kFilePathKey)) brandConfig_->setBrandFilePath(path);
    if (unkept_.holds(BrandConfig::kPositionKey)) brandConfig_->setPosition(position);
    // setBrandOpened writes the row again; the flag has a failure of that write noted as a
    // write-back and not as a user's change.
    loading_ = true;
    setBrandOpened(brandConfig_->brandOpened());
    loading_ = false;
    setBrandFilePath(brandConfig_->brandFilePath());
    setBrandimported(brandFilePath().has_value());
    // The sliders stand where the overlay is; showing them writes nothing.
    zoomValue_ = brandConfig_->brandZoomValue();
    // The field is set and announced directly, since setZoomValue would also store the value and
    // post a notice.
    Q_EMIT zoomValueChanged();
    transparencyValue_ = brandConfig_->transparencyValue();
    Q_EMIT transparencyValueChanged();
    // The corner in force is marked, stored or not, with the overlay on or
    // off (it is where the overlay shows when it goes on), and no other.
    bool marked = false;
    for (const auto& item : brandPositionItems()) {
        const bool inForce = !marked && item->postition == brandConfig_->position();
        marked = marked || inForce;
        if (item->seleted() != inForce) item->setSeleted(inForce);
    }
    checkStoredLogo();
}

// What a look at the stored logo found off the main thread.
struct BrandToolViewModel::LogoCheck {
    std::string path;
    std::optional<BrandPicture::Stamp> stamp;
    bool known = false;  // the file as it was at the last look: its outcome stands
    std::optional<StoredLogoFailure> failure;
};

// Looks at the logo on the import queue, behind any copy or deletion already waiting there.
// Without a logo there is nothing to look at, and an old failure is cleared.
void BrandToolViewModel::checkStoredLogo() {
    const auto path = brandFilePath();
    if (!path) {
        if (storedLogoFailure()) setStoredLogoFailure(std::nullopt);
        return;
    }
    ++logoChecksRunning_;
    QPointer<BrandToolViewModel> weak(this);
    const std::optional<BrandPicture::Stamp> known =
        *path == checkedPath_ ? checkedStamp_ : std::optional<BrandPicture::Stamp>{};
    // Kept apart from the stamp, because an empty stamp may mean either that this path was not
    // looked at yet or that the last look got none.
    const bool lookedAt = *path == checkedPath_;
    importQueue_->async([weak, check = LogoCheck{*path, {}, false, {}}, known, lookedAt]() mutable {
        std::error_code error;
        // Taken before the picture is read: if the file changes during the check, the next look
        // sees a different stamp and checks again.
        check.stamp = BrandPicture::Stamp::of(check.path);
        if (lookedAt && check.stamp == known) {
            check.known = true;
        } else if (!fs::exists(check.path, error)) {
            check.failure = StoredLogoFailure{true, std::nullopt};
        } else if (auto refusal = BackgroundFileCheck::picture(check.path, nullptr, "Stored brand file")) {
            check.failure = StoredLogoFailure{false, refusal};
        }
        dispatch::postToMain(weak, [check = std::move(check)](BrandToolViewModel& self) { self.storedLogoChecked(check); });
    });
}

void BrandToolViewModel::storedLogoChecked(const LogoCheck& check) {
    // Counted down before the early return, so that a dropped result does not leave a look counted
    // as running.
    --logoChecksRunning_;
    // An import or a removal since: the look is of a logo no longer in force.
    if (brandFilePath() != check.path) return;
    if (!check.known) {
        checkedPath_ = check.path;
        checkedStamp_ = check.stamp;
        checkedFailure_ = check.failure;
        if (check.failure)
            log::error("The stored logo " + check.path +
                       (check.failure->missing ? " is no longer there" : " cannot be read as a picture") +
                       ": the brand is off until a logo is imported.");
    }
    // Skipped only when there was no failure and still is none. A failure that persists is set
    // again, since its reason may differ from the one shown.
    if (storedLogoFailure().has_value() != checkedFailure_.has_value() || checkedFailure_)
        setStoredLogoFailure(checkedFailure_);
    if (checkedFailure_ && brandOpened()) setBrandOpened(false);
}

// Empty when there is no chooser or when it gives back no file; importImage then leaves everything
// as it is.
std::optional<std::string> BrandToolViewModel::chooseImageFile() {
    if (!chooser_) return std::nullopt;
    FileChooser::Request request;
    request.mimeTypes = imageMimeTypes();
    return chooser_->chooseFile(request);
}

// What an import found off the main thread.
struct BrandToolViewModel::ImportOutcome {
    std::string source;
    std::string target;
    // At most one of refusal and copyError is filled, as a refused file is not copied. The picture
    // is filled only after a successful copy.
    std::optional<BackgroundRefusal> refusal;
    std::string copyError;  // the copy failed, for this reason
    BrandPicture picture;
};

void BrandToolViewModel::importImage() {
    const auto source = chooseImageFile();
    if (!source) return;
    const std::string folder = assetsFolder();
    ++importsRunning_;
    setImporting(true);
    QPointer<BrandToolViewModel> weak(this);
    importQueue_->async([weak, folder, outcome = ImportOutcome{*source, importTarget(folder, *source)}]() mutable {
        // A file that is no usable picture never reaches the assets folder.
        imaging::ImageRef decoded;
        outcome.refusal = BackgroundFileCheck::picture(outcome.source, &decoded, "Brand file");
        if (!outcome.refusal) {
            std::error_code error;
            AppFolders::makeFolder(folder);
            if (!fs::copy_file(outcome.source, outcome.target, fs::copy_options::none, error)) {
                // copy_file can return false without setting an error; a general one then stands
                // in, so that the log and the panel get a reason.
                if (!error) error = std::make_error_code(std::errc::io_error);
                std::error_code ignored;
                fs::remove(outcome.target, ignored);
                log::error("Replace brand file failed:" + error.message());
                outcome.copyError = error.message();
            } else {
                // The check keeps the whole picture it decoded (not a JPEG's,
                // which it tries smaller): the copy is decoded only otherwise.
                outcome.picture = decoded ? BrandPicture::prepare(std::move(decoded))
                                          : BrandPicture::load(outcome.target);
                // The copy as it is now: the controller then reads it no more.
                if (outcome.picture && !outcome.picture.file)
                    outcome.picture.file = BrandPicture::Stamp::of(outcome.target);
            }
        }
        // Mutable and handed over by reference, so that finishImport can move the decoded picture
        // out instead of copying it.
        dispatch::postToMain(weak, [outcome = std::move(outcome)](BrandToolViewModel& self) mutable {
            self.finishImport(outcome);
        });
    });
}

// A refused or failed import leaves the logo in force, its row and the switch untouched, and only
// reports the reason.
void BrandToolViewModel::finishImport(ImportOutcome& outcome) {
    if (outcome.refusal || !outcome.copyError.empty()) {
        endImport();
        setImportFailure(outcome.refusal ? BrandImportFailure{outcome.refusal, {}}
                                         : BrandImportFailure{std::nullopt, outcome.copyError});
        return;
    }
    if (importFailure()) setImportFailure(std::nullopt);
    // Must come before setBrandOpened(true) below, which would otherwise start a look at the
    // stored logo.
    if (storedLogoFailure()) setStoredLogoFailure(std::nullopt);
    const auto earlier = brandFilePath();
    // Read before the new path is stored: afterwards the row no longer tells which copy it named.
    const auto named = settings().query(BrandConfig::kFilePathKey);
    const std::string& target = outcome.target;
    setBrandFilePath(target);
    // The copy just made is known good as it is now.
    checkedPath_ = target;
    // With this stamp, later looks take the copy as known and do not decode it again while the
    // file stays unchanged.
    checkedStamp_ = outcome.picture.file;
    checkedFailure_.reset();
    brandConfig_->setBrandFilePath(target);
    brandConfig_->importedPath = target;
    // Path and picture are in the config before setBrandOpened posts, so the first notice already
    // shows the new logo.
    brandConfig_->importedPicture = std::move(outcome.picture);
    setBrandimported(true);
    setBrandOpened(true);
    store(BrandConfig::kFilePathKey, target);
    post();
    // The earlier copy goes once the new one is in force, unless the row
    // still names it; the import ends when it has gone.
    dropUnnamedCopies({earlier, named});
    endImport();
}

// Imports and deletions share the count. An import that replaces a logo goes from 1 to 2 as the
// old copy's deletion is queued, back to 1 here, and to 0 once that deletion has run; only then
// does the importing state end.
void BrandToolViewModel::endImport() {
    if (--importsRunning_ == 0) setImporting(false);
}

void BrandToolViewModel::removeImage() {
    if (importFailure()) setImportFailure(std::nullopt);
    if (storedLogoFailure()) setStoredLogoFailure(std::nullopt);
    const auto earlier = brandFilePath();
    const auto named = settings().query(BrandConfig::kFilePathKey);
    setBrandFilePath(std::nullopt);
    // This already posts a notice while the config still has the path; the post further down tells
    // of the logo's removal.
    setBrandOpened(false);
    brandConfig_->setBrandFilePath(std::nullopt);
    brandConfig_->setBrandOpened(false);
    std::string why;
    // The reason is passed by reference, so noteWrite sees what deleteKey put there, whichever
    // argument is evaluated first. If the row cannot be deleted, it still names the copy, and the
    // copy is kept.
    noteWrite(BrandConfig::kFilePathKey, settings().deleteKey(BrandConfig::kFilePathKey, &why), why);
    post();
    // The copy goes, unless the row still names it.
    dropUnnamedCopies({earlier, named});
}

void BrandToolViewModel::selectPosition(const BrandPostionItemRef& item) {
    if (!item) return;
    // The other entries are cleared before this one is set, so two corners are not marked at the
    // same time.
    for (const auto& entry : brandPositionItems())
        if (entry->brandPosId != item->brandPosId) entry->setSeleted(false);
    item->setSeleted(true);
    brandConfig_->setPosition(item->postition);
    store(BrandConfig::kPositionKey, std::string(rawValue(brandConfig_->position())));
    post();
}

}  // namespace velorin
