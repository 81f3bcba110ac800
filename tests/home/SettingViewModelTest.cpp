// SPDX-License-Identifier: GPL-3.0-or-later
// The settings window's model without any window: a real settings database in
// a temporary home, SettingManager filled from it as the controller's start
// fills it, and the rows each load and choice leave behind.
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/SettingManager.h"
#include "home/SettingViewModel.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Queue.h"
#include "tests/home/StartUpSettings.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempHome.h"

using namespace velorin;

namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

using velorin::testing::startUpSettings;

// Gives each test its own temporary home and points the shared ConfigDb and SettingManager at a
// database inside it. Tests put rows in through db(), fill SettingManager from them, load a model,
// and then compare the model, SettingManager and the rows. Both shared objects outlive a test, so
// SetUp has to redirect them every time.
class SettingModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        // The home member is built before SetUp runs, so this folder already lies in the temporary
        // home.
        path = AppFolders::configFolder() + "/ConfigData.sqlite3";
        SettingManager::shareSettingManager().setConfigDbPath(path);
        // A fatal check: if the shared database had not followed the new path, the tests would go
        // on to change rows in some other file.
        ASSERT_EQ(db().path(), path);
    }

    static ConfigDb& db() { return ConfigDb::shared(); }

    static void fillAsAtStartUp() { velorin::testing::fillSettingsAsAtStartUp(); }

    // Removes just the keys that the start-up settings list. The table test needs it because all
    // its cases run in one fixture, on one database file.
    static void clearRows() {
        for (const auto& s : startUpSettings()) db().deleteKey(s.key);
    }

    // Every row in rowid order, read from the file itself.
    Rows rows() const {
        // A second, read-only connection, so the result is what has reached the file and not what
        // ConfigDb may hold. Rows added to an empty table come back in the order they were
        // written.
        SQLite::Database file(path, SQLite::OPEN_READONLY);
        SQLite::Statement st(file, "SELECT setting, value FROM Settings ORDER BY rowid");
        Rows all;
        while (st.executeStep()) all.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
        return all;
    }

    // As a member it lasts for the whole test, and it is declared before path so that it is also
    // built first.
    test::TempHome home;
    std::string path;
};

// The model's choices as plain values. The numbers count from 1 in the order of each table, and
// shortcuts are places in the alphabet: A is 1, R is 18, T is 20, W is 23 and Z is 26.
struct Loaded {
    int recordFormat, recordDelay, recordResolution, recordStart, recordStop, snapshotStart;
    int snapshotFormat, snapshotDelay;
    bool sound;
};

// Filled by position, so the order here must follow the fields of Loaded. The first eight are all
// int, and two swapped ones would still compile.
Loaded loadedOf(const SettingViewModel& m) {
    return {m.recordFormatSelection(), m.recordDelaySelection(), m.recordResolutionSelection(),
            m.recordStartSelection(),  m.recordStopSelection(),  m.snapshotStartSelection(),
            m.snapshotFormatSelection(), m.snapshotDelaySelection(), m.snapshotSound()};
}

TEST_F(SettingModelTest, StoredTextsLoadAsChoicesAndAreWrittenBackAsTheTablesSpellThem) {
    // In words: mp4, immediately, 720, the letters W, R and T, png, immediately, and the sound on.
    const Loaded defaults{1, 1, 1, 23, 18, 20, 1, 1, true};
    struct Case {
        const char* what;
        // Keys left out have no row when the load begins, so those settings come from the start-up
        // defaults.
        std::map<std::string, std::string> stored;
        Loaded loaded;
        std::map<std::string, std::string> written;  // rows after load (besides unchanged ones)
    };
    // A selection is a place in a table and not the value itself: the delay "5" loads as 3, after
    // "immediately" and "3". Texts that match no entry fall back to the default, and the load
    // writes that default over them. The sound differs: "xyz" does not return to the default
    // "open" but loads as off and is rewritten as "close". In ASCII "@" comes just before A and
    // "[" just after Z, so those two try both ends of the letter range.
    const std::vector<Case> cases = {
        {"start-up defaults", {}, defaults,
         {{"RecordFormat", "mp4"}, {"RecordDelay", "immediately"}, {"RecordResolution", "720"},
          {"RecordStartShortcutt", "W"}, {"RecordStopShortcutt", "R"}, {"SnapshotStartShortcutt", "T"},
          {"SnapshotDelay", "immediately"}, {"SnapshotFormat", "png"}, {"SnapshotSound", "open"}}},
        {"second and third entries",
         {{"RecordFormat", "mov"}, {"RecordDelay", "3"}, {"RecordResolution", "1080"}, {"SnapshotFormat", "jpeg"},
          {"SnapshotDelay", "5"}},
         {2, 2, 2, 23, 18, 20, 2, 3, true},
         {{"RecordFormat", "mov"}, {"RecordDelay", "3"}, {"RecordResolution", "1080"}, {"SnapshotFormat", "jpeg"},
          {"SnapshotDelay", "5"}}},
        {"4K with a capital K", {{"RecordResolution", "4K"}, {"SnapshotFormat", "heic"}},
         {1, 1, 3, 23, 18, 20, 3, 1, true}, {{"RecordResolution", "4K"}, {"SnapshotFormat", "heic"}}},
        {"4k with a small k matches nothing", {{"RecordResolution", "4k"}}, defaults, {{"RecordResolution", "720"}}},
        {"texts in no table", {{"RecordFormat", "MP4"}, {"RecordDelay", "10"}, {"SnapshotDelay", ""}},
         defaults, {{"RecordFormat", "mp4"}, {"RecordDelay", "immediately"}, {"SnapshotDelay", "immediately"}}},
        {"sound closed", {{"SnapshotSound", "close"}}, {1, 1, 1, 23, 18, 20, 1, 1, false}, {{"SnapshotSound", "close"}}},
        {"sound of another text", {{"SnapshotSound", "xyz"}}, {1, 1, 1, 23, 18, 20, 1, 1, false},
         {{"SnapshotSound", "close"}}},
        {"first and last letters",
         {{"RecordStartShortcutt", "A"}, {"RecordStopShortcutt", "Z"}, {"SnapshotStartShortcutt", "M"}},
         {1, 1, 1, 1, 26, 13, 1, 1, true},
         {{"RecordStartShortcutt", "A"}, {"RecordStopShortcutt", "Z"}, {"SnapshotStartShortcutt", "M"}}},
        {"shortcuts that are no capital letter",
         {{"RecordStartShortcutt", ""}, {"RecordStopShortcutt", "w"}, {"SnapshotStartShortcutt", "AB"}}, defaults,
         {{"RecordStartShortcutt", "W"}, {"RecordStopShortcutt", "R"}, {"SnapshotStartShortcutt", "T"}}},
        {"more shortcuts that are no capital letter",
         {{"RecordStartShortcutt", "["}, {"RecordStopShortcutt", "@"}, {"SnapshotStartShortcutt", "\xC3\x84"}},
         defaults, {{"RecordStartShortcutt", "W"}, {"RecordStopShortcutt", "R"}, {"SnapshotStartShortcutt", "T"}}},
    };
    auto& sm = SettingManager::shareSettingManager();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The order matters: old rows go, the case's rows come in, and only then is SettingManager
        // filled from them. Filling earlier would leave it with the values of the case before.
        clearRows();
        for (const auto& [key, text] : c.stored) db().set(key, text);
        fillAsAtStartUp();
        // A new model for each case, so no selection carries over from the last one.
        SettingViewModel model;
        model.load();
        const Loaded got = loadedOf(model);
        // Compared one by one, so a failure names the setting that differs.
        EXPECT_EQ(got.recordFormat, c.loaded.recordFormat);
        EXPECT_EQ(got.recordDelay, c.loaded.recordDelay);
        EXPECT_EQ(got.recordResolution, c.loaded.recordResolution);
        EXPECT_EQ(got.recordStart, c.loaded.recordStart);
        EXPECT_EQ(got.recordStop, c.loaded.recordStop);
        EXPECT_EQ(got.snapshotStart, c.loaded.snapshotStart);
        EXPECT_EQ(got.snapshotFormat, c.loaded.snapshotFormat);
        EXPECT_EQ(got.snapshotDelay, c.loaded.snapshotDelay);
        EXPECT_EQ(got.sound, c.loaded.sound);
        // No case stores a folder, so both stay at the defaults throughout.
        EXPECT_EQ(model.recordFolder(), AppFolders::videosFolder());
        EXPECT_EQ(model.snapshotFolder(), AppFolders::picturesFolder());
        for (const auto& [key, text] : c.written) EXPECT_EQ(db().query(key), text) << key;
        // SettingManager holds what the rows hold.
        EXPECT_EQ(db().query("RecordFormat"), sm.recordFormat());
        EXPECT_EQ(db().query("RecordResolution"), sm.recordResolution());
        EXPECT_EQ(db().query("RecordStopShortcutt"), sm.recordStopShortcut());
        EXPECT_EQ(db().query("SnapshotSound"), sm.snapshotSound());
        EXPECT_EQ(db().query("SnapshotStartShortcutt"), sm.snapshotStartShortcut());
    }
}

TEST_F(SettingModelTest, OneLoadOnAnEmptyTableWritesTheNineChoiceRowsInOrderAndNoFolder) {
    fillAsAtStartUp();
    // The start-up fill itself writes no row, so the nine rows found later can only come from the
    // load.
    ASSERT_TRUE(rows().empty());
    SettingViewModel model;
    EXPECT_TRUE(rows().empty()) << "creation writes nothing";
    model.load();
    // The comparison includes the order, so a load that saves in another sequence fails here.
    // SnapshotDelay comes before SnapshotFormat, the reverse of their order in Loaded. RecordDir
    // and SnapshotDir must be absent.
    const Rows expected = {{"RecordFormat", "mp4"},           {"RecordDelay", "immediately"},
                           {"RecordResolution", "720"},       {"RecordStartShortcutt", "W"},
                           {"RecordStopShortcutt", "R"},      {"SnapshotStartShortcutt", "T"},
                           {"SnapshotDelay", "immediately"}, {"SnapshotFormat", "png"},
                           {"SnapshotSound", "open"}};
    EXPECT_EQ(rows(), expected);
    // A second load rewrites the same rows in place.
    model.load();
    EXPECT_EQ(rows(), expected);
}

TEST_F(SettingModelTest, EveryAssignmentSavesAndChoicesOutsideTheTablesRewriteTheOldText) {
    // Two values that are not the defaults, so that the old text restored further down can be told
    // from a fall back to mp4 or R.
    db().set("RecordFormat", "mov");
    db().set("RecordStopShortcutt", "Q");
    fillAsAtStartUp();
    SettingViewModel model;
    model.load();
    auto& sm = SettingManager::shareSettingManager();

    // An equal assignment writes again: a row changed behind the model's back is written back.
    db().set("RecordFormat", "changed elsewhere");
    db().set("SnapshotSound", "changed elsewhere");
    db().set("RecordStopShortcutt", "changed elsewhere");
    // Each setter gets the value it already holds. One that returned early on an equal value would
    // leave "changed elsewhere" in the row.
    model.setRecordFormatSelection(model.recordFormatSelection());
    model.setSnapshotSound(model.snapshotSound());
    model.setRecordStopSelection(model.recordStopSelection());
    EXPECT_EQ(db().query("RecordFormat"), "mov");
    EXPECT_EQ(db().query("SnapshotSound"), "open");
    EXPECT_EQ(db().query("RecordStopShortcutt"), "Q");

    // One setting as seen from both sides: set is called on the model and get on SettingManager,
    // so a single loop can cover all eight. The member pointers fix the exact signatures, and a
    // setter that took another type would no longer fit.
    struct Choice {
        const char* key;
        void (SettingViewModel::*set)(int);
        std::string (SettingManager::*get)() const;
        // The text in force when the loop reaches the row. It stays valid because no choice
        // outside a table changes a setting.
        std::string old;
        int lastNumber;  // the highest number that names an entry
    };
    const std::vector<Choice> choices = {
        {"RecordFormat", &SettingViewModel::setRecordFormatSelection, &SettingManager::recordFormat, "mov", 2},
        {"RecordDelay", &SettingViewModel::setRecordDelaySelection, &SettingManager::recordDelay, "immediately", 3},
        {"RecordResolution", &SettingViewModel::setRecordResolutionSelection, &SettingManager::recordResolution, "720", 3},
        {"SnapshotFormat", &SettingViewModel::setSnapshotFormatSelection, &SettingManager::snapshotFormat, "png", 3},
        {"SnapshotDelay", &SettingViewModel::setSnapshotDelaySelection, &SettingManager::snapshotDelay, "immediately", 3},
        {"RecordStartShortcutt", &SettingViewModel::setRecordStartSelection, &SettingManager::recordStartShortcut, "W", 26},
        {"RecordStopShortcutt", &SettingViewModel::setRecordStopSelection, &SettingManager::recordStopShortcut, "Q", 26},
        {"SnapshotStartShortcutt", &SettingViewModel::setSnapshotStartSelection,
         &SettingManager::snapshotStartShortcut, "T", 26},
    };
    for (const auto& c : choices) {
        // Just below, just above and negative: RecordFormat with its two entries is tried with 0,
        // 3 and -1, a letter with 0, 27 and -1.
        for (int outside : {0, c.lastNumber + 1, -1}) {
            SCOPED_TRACE(std::string(c.key) + " " + std::to_string(outside));
            // The row is spoiled first. Otherwise it would already hold the old text, and a setter
            // that did nothing would pass.
            db().set(c.key, "changed elsewhere");
            (model.*c.set)(outside);
            EXPECT_EQ((sm.*c.get)(), c.old);
            EXPECT_EQ(db().query(c.key), c.old);
        }
    }

    // Choices inside the tables: SettingManager and the row follow at once.
    model.setSnapshotStartSelection(26);
    EXPECT_EQ(sm.snapshotStartShortcut(), "Z");
    EXPECT_EQ(db().query("SnapshotStartShortcutt"), "Z");
    // The other end of the alphabet: 1 is A, as 26 above is Z.
    model.setRecordStartSelection(1);
    EXPECT_EQ(db().query("RecordStartShortcutt"), "A");
    model.setRecordResolutionSelection(3);
    EXPECT_EQ(sm.recordResolution(), "4K");
    EXPECT_EQ(db().query("RecordResolution"), "4K");
    // The third entry and not three seconds, so the row becomes "5".
    model.setSnapshotDelaySelection(3);
    EXPECT_EQ(db().query("SnapshotDelay"), "5");
    model.setSnapshotSound(false);
    EXPECT_EQ(sm.snapshotSound(), "close");
    EXPECT_EQ(db().query("SnapshotSound"), "close");
    // Setting a folder property directly saves nothing.
    model.setRecordFolder("/somewhere/else");
    EXPECT_FALSE(db().exists("RecordDir"));
    // Only choosing through the chooser saves a folder; the plain setter leaves both the row and
    // SettingManager as they were.
    EXPECT_EQ(sm.recordDir(), AppFolders::videosFolder());
}

TEST_F(SettingModelTest, AChosenFolderIsSavedAndACancelledChooserWritesNothing) {
    fillAsAtStartUp();
    SettingViewModel model;
    model.load();
    auto& sm = SettingManager::shareSettingManager();
    std::vector<std::string> shown;  // where each chooser opened
    // What the next chooser returns. It starts empty, which stands for a cancelled chooser.
    std::optional<std::string> answer;
    // Both variables are captured by reference, so assigning answer later changes what the chooser
    // already installed returns.
    model.setFolderChooser([&](const std::string& folder) {
        shown.push_back(folder);
        return answer;
    });

    model.chooseRecordFolder();
    model.chooseSnapshotFolder();
    // Each chooser opens at the folder its own setting holds at that moment.
    EXPECT_EQ(shown, (std::vector<std::string>{AppFolders::videosFolder(), AppFolders::picturesFolder()}));
    EXPECT_EQ(model.recordFolder(), AppFolders::videosFolder());
    EXPECT_EQ(model.snapshotFolder(), AppFolders::picturesFolder());
    EXPECT_FALSE(db().exists("RecordDir"));
    EXPECT_FALSE(db().exists("SnapshotDir"));

    const std::string recordings = home.path() + "/Recordings";
    const std::string snapshots = home.path() + "/Snapshots";
    answer = recordings;
    model.chooseRecordFolder();
    answer = snapshots;
    model.chooseSnapshotFolder();
    // A chosen folder has to arrive in three places: the model, SettingManager and the row.
    EXPECT_EQ(model.recordFolder(), recordings);
    EXPECT_EQ(sm.recordDir(), recordings);
    EXPECT_EQ(db().query("RecordDir"), recordings);
    EXPECT_EQ(model.snapshotFolder(), snapshots);
    EXPECT_EQ(sm.snapshotDir(), snapshots);
    EXPECT_EQ(db().query("SnapshotDir"), snapshots);

    // The same folder again writes the same path again.
    db().set("RecordDir", "changed elsewhere");
    // Needed again, since answer still holds the snapshots folder from the step before.
    answer = recordings;
    model.chooseRecordFolder();
    EXPECT_EQ(db().query("RecordDir"), recordings);

    // Without a chooser nothing is chosen.
    SettingViewModel bare;
    bare.load();
    bare.chooseRecordFolder();
    // The new model loaded the folder saved through the first one, and choosing without a chooser
    // leaves it in place.
    EXPECT_EQ(bare.recordFolder(), recordings);
}

TEST(SettingModelWithoutDatabaseTest, SettingManagerKeepsTheChoiceWhenTheRowCannotBeWritten) {
    dispatch::setMainThread();
    test::TempHome home;
    auto& sm = SettingManager::shareSettingManager();
    // SQLite creates a missing database file but not the folder around it, so opening this path
    // fails.
    sm.setConfigDbPath(home.path() + "/no such folder/ConfigData.sqlite3");
    ASSERT_FALSE(ConfigDb::shared().isOpen());
    // SettingManager is shared with the tests before and may already hold mov; starting from mp4
    // makes entry 2 a real change.
    sm.setRecordFormat("mp4");
    SettingViewModel model;
    model.setRecordFormatSelection(2);
    model.setSnapshotSound(true);
    EXPECT_EQ(sm.recordFormat(), "mov");
    EXPECT_EQ(sm.snapshotSound(), "open");
}

// A home folder whose disk is full (a small file system of the test's own,
// filled up): a change holds for this run and the model says it could not be
// kept, with SQLite's words; once there is room, choosing it again keeps it
// and the notice goes. A load on the full disk writes back only what was
// there, and says nothing.
TEST(SettingModelOnAFullDiskTest, AChangeThatCannotBeKeptIsSaidAndChoosingItAgainKeepsIt) {
    dispatch::setMainThread();
    test::TempHome home;
    const test::SmallDisk disk(home.path() + "/small disk");
    if (!disk.mounted()) GTEST_SKIP() << "no file system of the test's could be mounted (it needs root)";
    auto& sm = SettingManager::shareSettingManager();
    sm.setConfigDbPath(disk.folder() + "/ConfigData.sqlite3");
    // Opened while there is still room, so the load below can write its rows and the file holds
    // mp4 before the disk fills up.
    ASSERT_TRUE(ConfigDb::shared().isOpen());
    velorin::testing::fillSettingsAsAtStartUp();
    SettingViewModel model;
    model.load();
    EXPECT_EQ(model.keepNotice(), "");

    disk.fill();
    // Reads the file over its own connection, so a value held only in memory does not show.
    // Without a row it gives an empty text.
    const auto stored = [] {
        SQLite::Database file(SettingManager::shareSettingManager().configDbPath(), SQLite::OPEN_READONLY);
        SQLite::Statement st(file, "SELECT value FROM Settings WHERE setting = 'RecordFormat'");
        return st.executeStep() ? st.getColumn(0).getString() : std::string();
    };
    // Makes sure that entry 2, mov, is a change from what SettingManager holds.
    sm.setRecordFormat("mp4");
    model.setRecordFormatSelection(2);
    EXPECT_EQ(sm.recordFormat(), "mov") << "the change holds for this run";
    // The expected text is built from the same resource key, so the check does not depend on the
    // language. The inserted words are SQLite's own for a full disk.
    EXPECT_EQ(model.keepNotice(), bundle::localizedFormat("setting_not_kept", {"database or disk is full"}));
    EXPECT_EQ(stored(), "mp4");
    // The notice belongs to one model: this one stays silent while the first still has something
    // to say.
    SettingViewModel another;
    another.load();
    EXPECT_EQ(another.keepNotice(), "") << "a load changes nothing of the person's";

    disk.free();
    // There is room now and the sound can be saved, but that must not clear a notice about another
    // setting.
    model.setSnapshotSound(!model.snapshotSound());
    EXPECT_NE(model.keepNotice(), "") << "the format is still not kept";
    // The same number as before. It works because an equal assignment writes again, and this time
    // the row takes it.
    model.setRecordFormatSelection(2);
    EXPECT_EQ(model.keepNotice(), "");
    EXPECT_EQ(stored(), "mov");
}

}  // namespace
