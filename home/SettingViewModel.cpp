// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SettingViewModel.h"

#include "core/ConfigDb.h"
#include "core/SettingManager.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// One setting: its row and its text in SettingManager.
struct Setting {
    // The row's name in ConfigDb, taken from SettingManager's own key constants; noteWrite also
    // tells settings apart by it.
    const char* key;
    // Member pointers let the same save steps serve every setting: (sm.*setting.get)() reads the
    // current text, and the setter below takes the new one.
    std::string (SettingManager::*get)() const;
    void (SettingManager::*set)(std::string);
};

// These entries last as long as the program. The slots connected in the constructor keep
// references to them, so a local or temporary Setting in their place would dangle.
const Setting kRecordFormat{SettingManager::recordFormatKey, &SettingManager::recordFormat,
                            &SettingManager::setRecordFormat};
const Setting kRecordDelay{SettingManager::recordDelayKey, &SettingManager::recordDelay,
                           &SettingManager::setRecordDelay};
const Setting kRecordResolution{SettingManager::recordResolutionKey, &SettingManager::recordResolution,
                                &SettingManager::setRecordResolution};
const Setting kRecordStart{SettingManager::recordStartShortcutKey, &SettingManager::recordStartShortcut,
                           &SettingManager::setRecordStartShortcut};
const Setting kRecordStop{SettingManager::recordStopShortcutKey, &SettingManager::recordStopShortcut,
                          &SettingManager::setRecordStopShortcut};
const Setting kSnapshotFormat{SettingManager::snapshotFormatKey, &SettingManager::snapshotFormat,
                              &SettingManager::setSnapshotFormat};
const Setting kSnapshotDelay{SettingManager::snapshotDelayKey, &SettingManager::snapshotDelay,
                             &SettingManager::setSnapshotDelay};
const Setting kSnapshotStart{SettingManager::snapshotStartShortcutKey, &SettingManager::snapshotStartShortcut,
                             &SettingManager::setSnapshotStartShortcut};
const Setting kSnapshotSound{SettingManager::snapshotSoundKey, &SettingManager::snapshotSound,
                             &SettingManager::setSnapshotSound};
// The constructor connects no save step for the two folders; they reach saveFolder only from the
// choose methods.
const Setting kRecordDir{SettingManager::recordDirKey, &SettingManager::recordDir, &SettingManager::setRecordDir};
const Setting kSnapshotDir{SettingManager::snapshotDirKey, &SettingManager::snapshotDir,
                           &SettingManager::setSnapshotDir};

// What a save step's write came to: the key, and why it was not kept.
struct Written {
    const char* key;
    // Empty when the row was written, otherwise the reason that ConfigDb gave.
    std::optional<std::string> failure;
};

// The row always gets SettingManager's current text, changed or not.
Written writeRow(SettingManager& sm, const Setting& setting) {
    std::string why;
    // The text is read back through the getter instead of being passed in, so the row follows
    // SettingManager even when the caller skipped the setter.
    if (ConfigDb::shared().set(setting.key, (sm.*setting.get)(), &why)) return {setting.key, std::nullopt};
    return {setting.key, why};
}

// Looks the table up backwards, from number to text: choice 2 in delays finds "3", gives it to the
// setter and writes the row. The map runs in text order, not by number, so each entry's number is
// compared. A choice without an entry, such as 7, skips the setter and only rewrites the current
// text.
Written saveChoice(SettingManager& sm, const Setting& setting, const std::map<std::string, int>& table, int choice) {
    for (const auto& [text, number] : table) {
        if (number != choice) continue;
        (sm.*setting.set)(text);
        break;
    }
    return writeRow(sm, setting);
}

// Positions count from 1 and substr from 0, so position 23 takes the one character at index 22,
// "W".
Written saveLetter(SettingManager& sm, const Setting& setting, const std::string& letters, int position) {
    // Both ends are checked before the cast to size_t: position 0 would give -1, then a huge
    // index, for which substr throws. The size is cast to int so that a negative position is
    // compared as negative.
    if (position >= 1 && position <= static_cast<int>(letters.size()))
        (sm.*setting.set)(letters.substr(static_cast<std::size_t>(position - 1), 1));
    else
        log::error("shortcut position " + std::to_string(position) + " is no letter; " + setting.key + " kept");
    return writeRow(sm, setting);
}

// Takes the path as given, with no table or range to check it against.
Written saveFolder(SettingManager& sm, const Setting& setting, const std::string& path) {
    (sm.*setting.set)(path);
    return writeRow(sm, setting);
}

}  // namespace

// Each save step ends here with its key and outcome, and the notice is published again only when
// note() answers true.
void SettingViewModel::noteWrite(const std::string& key, const std::optional<std::string>& failure) {
    // What load() writes back is what was there: no change of the person's.
    if (unkept_.note(key, failure, loading_ ? UnkeptChanges::Write::writeBack : UnkeptChanges::Write::change))
        setKeepNotice(unkept_.notice());
}

SettingViewModel::SettingViewModel(QObject* parent) : QObject(parent), sm(SettingManager::shareSettingManager()) {
    // Connected first, so each save step runs before any view hears of the change.
    auto choice = [this](void (SettingViewModel::*changed)(), const Setting& setting,
                         const std::map<std::string, int>& table, const int& (SettingViewModel::*value)() const) {
        // The signal carries no value, so the slot reads the property through its getter. Both
        // references outlive the connection: setting is a file constant, table is a const member
        // of this object, and with this as context the connection ends with the object.
        connect(this, changed, this, [this, &setting, &table, value] {
            const Written written = saveChoice(sm, setting, table, (this->*value)());
            noteWrite(written.key, written.failure);
        });
    };
    choice(&SettingViewModel::recordFormatSelectionChanged, kRecordFormat, recordFormats,
           &SettingViewModel::recordFormatSelection);
    choice(&SettingViewModel::recordDelaySelectionChanged, kRecordDelay, delays,
           &SettingViewModel::recordDelaySelection);
    choice(&SettingViewModel::recordResolutionSelectionChanged, kRecordResolution, resolutions,
           &SettingViewModel::recordResolutionSelection);
    choice(&SettingViewModel::snapshotFormatSelectionChanged, kSnapshotFormat, snapshotFormats,
           &SettingViewModel::snapshotFormatSelection);
    // Shares the delays table with the recording delay but is saved under its own key.
    choice(&SettingViewModel::snapshotDelaySelectionChanged, kSnapshotDelay, delays,
           &SettingViewModel::snapshotDelaySelection);

    auto letter = [this](void (SettingViewModel::*changed)(), const Setting& setting,
                         const int& (SettingViewModel::*value)() const) {
        // Works like the choice slots, with letterTB and a position in place of a table and a
        // number.
        connect(this, changed, this, [this, &setting, value] {
            const Written written = saveLetter(sm, setting, letterTB, (this->*value)());
            noteWrite(written.key, written.failure);
        });
    };
    letter(&SettingViewModel::recordStartSelectionChanged, kRecordStart, &SettingViewModel::recordStartSelection);
    letter(&SettingViewModel::recordStopSelectionChanged, kRecordStop, &SettingViewModel::recordStopSelection);
    letter(&SettingViewModel::snapshotStartSelectionChanged, kSnapshotStart, &SettingViewModel::snapshotStartSelection);

    connect(this, &SettingViewModel::snapshotSoundChanged, this, [this] {
        // The switch is stored as a word. load() takes only "open" as on, so any other stored word
        // shows as off and is written back as "close".
        sm.setSnapshotSound(snapshotSound() ? "open" : "close");
        const Written written = writeRow(sm, kSnapshotSound);
        noteWrite(written.key, written.failure);
    });
}

// The forward lookup that load() uses: "1080" in resolutions gives 2. A text without an entry
// gives 1, and as load() assigns that result, the save step then replaces the unknown text with
// choice 1 of the table, here "720".
int SettingViewModel::choiceOf(const std::map<std::string, int>& table, const std::string& text) {
    auto it = table.find(text);
    return it == table.end() ? 1 : it->second;
}

std::optional<int> SettingViewModel::letterPosition(const std::string& text) {
    if (text.size() != 1 || text[0] < 'A' || text[0] > 'Z') return std::nullopt;
    // 'A' has the code 65 and so gives 1; 'W' has 87 and gives 23.
    return text[0] - 64;
}

void SettingViewModel::load() {
    // A stored shortcut that is no capital letter has no place among the
    // 26 choices: it loads as the start-up default, which is written back.
    auto position = [](const std::string& stored, const char* fallback) {
        // The argument of value_or is evaluated even when the stored text is good, so fallback
        // must itself be one capital letter: dereferencing an empty optional is undefined.
        return letterPosition(stored).value_or(*letterPosition(fallback));
    };
    // The save steps run inside the setters below, so the flag goes up before the first and comes
    // down after the last; noteWrite reads it to tell a write-back from a change.
    loading_ = true;
    setRecordFolder(sm.recordDir());
    setRecordFormatSelection(choiceOf(recordFormats, sm.recordFormat()));
    setRecordDelaySelection(choiceOf(delays, sm.recordDelay()));
    setRecordResolutionSelection(choiceOf(resolutions, sm.recordResolution()));
    setRecordStartSelection(position(sm.recordStartShortcut(), kRecordStartDefault));
    setRecordStopSelection(position(sm.recordStopShortcut(), kRecordStopDefault));
    setSnapshotFolder(sm.snapshotDir());
    setSnapshotStartSelection(position(sm.snapshotStartShortcut(), kSnapshotStartDefault));
    setSnapshotDelaySelection(choiceOf(delays, sm.snapshotDelay()));
    setSnapshotFormatSelection(choiceOf(snapshotFormats, sm.snapshotFormat()));
    setSnapshotSound(sm.snapshotSound() == "open");
    loading_ = false;
}

std::optional<std::string> SettingViewModel::chooseFolder(const std::string& shown) {
    // An empty answer stands for a missing chooser as well as a cancelled one. Callers treat both
    // alike; only the missing chooser is logged.
    if (!chooser_) {
        log::error("settings: no folder chooser installed");
        return std::nullopt;
    }
    return chooser_(shown);
}

void SettingViewModel::chooseRecordFolder() {
    auto path = chooseFolder(recordFolder());
    if (!path) return;
    // The property is set first and then read back for saving, so the window and SettingManager
    // are given the same text.
    setRecordFolder(*path);
    const Written written = saveFolder(sm, kRecordDir, recordFolder());
    noteWrite(written.key, written.failure);
}

void SettingViewModel::chooseSnapshotFolder() {
    auto path = chooseFolder(snapshotFolder());
    if (!path) return;
    setSnapshotFolder(*path);
    const Written written = saveFolder(sm, kSnapshotDir, snapshotFolder());
    noteWrite(written.key, written.failure);
}

}  // namespace velorin
