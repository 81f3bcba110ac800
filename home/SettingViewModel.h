// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The model behind the settings window: the eleven recording and snapshot
// settings of SettingManager as the numbered choices, letter positions,
// folders and switch that the window shows.
//
// The model keeps no settings of its own. Every assignment to one of the nine
// choice properties, equal or not, from the window or from load(), runs that
// setting's save step at once: SettingManager first, then the shared ConfigDb
// row with SettingManager's current text. A choice outside its table, or a
// letter position outside 1 to 26, leaves SettingManager as it is and writes
// its unchanged text again. The folders are saved only by the choose
// operations. A change whose row could not be written (the disk is full)
// holds for this run only: keepNotice says so, until each such setting was
// written again. Main thread only.
#include <QObject>

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "home/Published.h"
#include "home/UnkeptChanges.h"

namespace velorin {

class SettingManager;

class SettingViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::string recordFolder READ recordFolder WRITE setRecordFolder NOTIFY recordFolderChanged)
    Q_PROPERTY(int recordFormatSelection READ recordFormatSelection WRITE setRecordFormatSelection NOTIFY
                   recordFormatSelectionChanged)
    Q_PROPERTY(int recordDelaySelection READ recordDelaySelection WRITE setRecordDelaySelection NOTIFY
                   recordDelaySelectionChanged)
    Q_PROPERTY(int recordResolutionSelection READ recordResolutionSelection WRITE setRecordResolutionSelection
                   NOTIFY recordResolutionSelectionChanged)
    Q_PROPERTY(std::string snapshotFolder READ snapshotFolder WRITE setSnapshotFolder NOTIFY snapshotFolderChanged)
    Q_PROPERTY(int snapshotFormatSelection READ snapshotFormatSelection WRITE setSnapshotFormatSelection NOTIFY
                   snapshotFormatSelectionChanged)
    Q_PROPERTY(int snapshotDelaySelection READ snapshotDelaySelection WRITE setSnapshotDelaySelection NOTIFY
                   snapshotDelaySelectionChanged)
    Q_PROPERTY(bool snapshotSound READ snapshotSound WRITE setSnapshotSound NOTIFY snapshotSoundChanged)
    Q_PROPERTY(int recordStartSelection READ recordStartSelection WRITE setRecordStartSelection NOTIFY
                   recordStartSelectionChanged)
    Q_PROPERTY(int recordStopSelection READ recordStopSelection WRITE setRecordStopSelection NOTIFY
                   recordStopSelectionChanged)
    Q_PROPERTY(int snapshotStartSelection READ snapshotStartSelection WRITE setSnapshotStartSelection NOTIFY
                   snapshotStartSelectionChanged)
    Q_PROPERTY(std::string keepNotice READ keepNotice WRITE setKeepNotice NOTIFY keepNoticeChanged)

public:
    // Shows the folder chooser at the folder the row shows now; the chosen
    // folder's path, or nothing when the user cancelled. The window installs
    // a dialog; without one no folder is ever chosen.
    using FolderChooser = std::function<std::optional<std::string>(const std::string& shown)>;

    // The start-up defaults of the three shortcuts, which a stored text that
    // is not one capital letter loads as.
    static constexpr const char* kRecordStartDefault = "W";
    static constexpr const char* kRecordStopDefault = "R";
    static constexpr const char* kSnapshotStartDefault = "T";

    // Takes the shared SettingManager; reads and writes nothing.
    explicit SettingViewModel(QObject* parent = nullptr);

    SettingManager& sm;
    // Choice numbers by stored text; they never change.
    const std::map<std::string, int> recordFormats{{"mp4", 1}, {"mov", 2}};
    const std::map<std::string, int> snapshotFormats{{"png", 1}, {"jpeg", 2}, {"heic", 3}};
    const std::map<std::string, int> delays{{"immediately", 1}, {"3", 2}, {"5", 3}};
    const std::map<std::string, int> resolutions{{"720", 1}, {"1080", 2}, {"4K", 3}};
    const std::string letterTB = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";

    VELORIN_PUBLISHED(std::string, recordFolder, setRecordFolder);
    VELORIN_PUBLISHED(int, recordFormatSelection, setRecordFormatSelection) = 1;
    VELORIN_PUBLISHED(int, recordDelaySelection, setRecordDelaySelection) = 1;
    VELORIN_PUBLISHED(int, recordResolutionSelection, setRecordResolutionSelection) = 1;
    VELORIN_PUBLISHED(std::string, snapshotFolder, setSnapshotFolder);
    VELORIN_PUBLISHED(int, snapshotFormatSelection, setSnapshotFormatSelection) = 1;
    VELORIN_PUBLISHED(int, snapshotDelaySelection, setSnapshotDelaySelection) = 1;
    VELORIN_PUBLISHED(bool, snapshotSound, setSnapshotSound) = false;
    // Until load() the shortcuts show the start-up defaults.
    VELORIN_PUBLISHED(int, recordStartSelection, setRecordStartSelection) = 23;
    VELORIN_PUBLISHED(int, recordStopSelection, setRecordStopSelection) = 18;
    VELORIN_PUBLISHED(int, snapshotStartSelection, setSnapshotStartSelection) = 20;
    // Empty while every change was kept; else that a change could not be
    // kept for the next start, and why.
    VELORIN_PUBLISHED(std::string, keepNotice, setKeepNotice);

public:
    // Fills every property from SettingManager, in the window's order
    // (folders, formats, delays, resolution, shortcuts, sound); each choice
    // assignment saves before the next.
    void load();

    void setFolderChooser(FolderChooser chooser) { chooser_ = std::move(chooser); }
    std::optional<std::string> chooseFolder(const std::string& shown);
    // A chosen folder becomes the property, SettingManager's folder and its
    // row; a cancelled chooser changes nothing.
    void chooseRecordFolder();
    void chooseSnapshotFolder();

    // The choice number of `text` in `table`, 1 when it has none.
    static int choiceOf(const std::map<std::string, int>& table, const std::string& text);
    // The letter position (1 for "A" to 26 for "Z") of a stored shortcut, or
    // nothing when the text is not one capital letter.
    static std::optional<int> letterPosition(const std::string& text);

Q_SIGNALS:
    void recordFolderChanged();
    void recordFormatSelectionChanged();
    void recordDelaySelectionChanged();
    void recordResolutionSelectionChanged();
    void snapshotFolderChanged();
    void snapshotFormatSelectionChanged();
    void snapshotDelaySelectionChanged();
    void snapshotSoundChanged();
    void recordStartSelectionChanged();
    void recordStopSelectionChanged();
    void snapshotStartSelectionChanged();
    void keepNoticeChanged();

private:
    // A save step's write: a failure noted (outside load), a success clears its key.
    void noteWrite(const std::string& key, const std::optional<std::string>& failure);

    FolderChooser chooser_;
    bool loading_ = false;
    UnkeptChanges unkept_;
};

}  // namespace velorin
