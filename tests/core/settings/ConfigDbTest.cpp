// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/ConfigDb.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "support/TempHome.h"

using namespace velorin;

namespace {

// Tests the key and value store on a database file in a temporary home that is new for each test.
// Two routes reach the same file: the store's own connection, and the sqlite3 command-line
// program, which runs as a separate process to prepare unusual contents or to check what is really
// on disk. Results read through the program end in a newline. Later tests add further connections
// and forked writers to show that every write is committed as soon as it is made.
class ConfigDbTest : public ::testing::Test {
protected:
    std::string dbPath() const { return home.path() + "/ConfigData.sqlite3"; }
    std::string sql(const std::string& statement) const {
        return process::run({"sqlite3", "-batch", dbPath(), statement}).out;
    }
    test::TempHome home;
};

}  // namespace

TEST_F(ConfigDbTest, MissingFileIsCreatedWithTheTable) {
    ConfigDb db(dbPath());
    ASSERT_TRUE(db.isOpen());
    EXPECT_TRUE(std::filesystem::exists(dbPath()));
    EXPECT_FALSE(db.query("RecordDir"));
    EXPECT_FALSE(db.exists("RecordDir"));
    db.set("RecordDir", "/home/me/Videos");
    EXPECT_EQ(db.query("RecordDir"), "/home/me/Videos");
}

TEST_F(ConfigDbTest, FileWithoutTheTableKeepsItsOtherData) {
    // The file exists before the store opens it but has no Settings table, so the table must be
    // added without touching the other one.
    sql("CREATE TABLE Other(x); INSERT INTO Other VALUES(7);");
    ConfigDb db(dbPath());
    db.set("BrandOpen", "open");
    EXPECT_EQ(db.query("BrandOpen"), "open");
    EXPECT_EQ(sql("SELECT x FROM Other"), "7\n");
}

TEST_F(ConfigDbTest, SetUpdatesOneRowAndKeysAreExact) {
    ConfigDb db(dbPath());
    db.set("RecordDir", "a");
    db.set("RecordDir", "b");
    // Counting rows shows that the second set replaced the value; reading it back alone could not
    // rule out a duplicate row.
    EXPECT_EQ(sql("SELECT count(*) FROM Settings WHERE setting='RecordDir'"), "1\n");
    EXPECT_EQ(db.query("RecordDir"), "b");
    EXPECT_FALSE(db.query("recorddir"));
    EXPECT_FALSE(db.query("RecordDir "));
    EXPECT_FALSE(db.exists("RECORDDIR"));
}

TEST_F(ConfigDbTest, QuotesAndSqlTextRoundTrip) {
    ConfigDb db(dbPath());
    const std::string nasty[] = {"it's", "\"quoted\"", "x'); DROP TABLE Settings; --", "%@ %s %n", "",
                                 "line\nbreak", "ünïcødé ✓"};
    for (const auto& text : nasty) {
        // The text serves as key and value at once, except the empty one, which is stored under
        // "empty". The seven texts give seven distinct keys, hence the seven rows counted below,
        // and an empty value comes back as present.
        db.set(text.empty() ? "empty" : text, text);
        EXPECT_EQ(db.query(text.empty() ? "empty" : text), text);
    }
    EXPECT_EQ(sql("SELECT count(*) FROM Settings"), "7\n");
}

TEST_F(ConfigDbTest, NullValuesAndNullKeys) {
    ConfigDb db(dbPath());
    sql("INSERT INTO Settings VALUES('Nothing', NULL); INSERT INTO Settings VALUES(NULL, 'x');");
    // A NULL value reads as no value although its row exists, so query and exists disagree here on
    // purpose. The row with a NULL key is not found by the empty key.
    EXPECT_FALSE(db.query("Nothing"));
    EXPECT_TRUE(db.exists("Nothing"));
    EXPECT_FALSE(db.query(""));
}

TEST_F(ConfigDbTest, DeleteRemovesEveryRowOfTheKeyOnly) {
    ConfigDb db(dbPath());
    // The table accepts two rows with one key, and a delete has to remove both.
    sql("INSERT INTO Settings VALUES('K', '1'); INSERT INTO Settings VALUES('K', '2');");
    db.set("Other", "o");
    log::Capture capture;
    db.deleteKey("Absent");
    EXPECT_TRUE(capture.lines().empty());
    db.deleteKey("K");
    EXPECT_FALSE(db.exists("K"));
    EXPECT_EQ(db.query("Other"), "o");
}

TEST_F(ConfigDbTest, FailingStatementsLogTheirLines) {
    ConfigDb db(dbPath());
    // The table disappears behind the open connection, so each call below fails in SQLite and must
    // return its empty answer and log one line with its own prefix.
    sql("DROP TABLE Settings;");
    log::Capture capture;
    EXPECT_FALSE(db.query("RecordDir"));
    EXPECT_FALSE(db.exists("RecordDir"));
    db.deleteKey("RecordDir");
    EXPECT_EQ(capture.countContaining("Query setting:no such table: Settings"), 1u);
    EXPECT_EQ(capture.countContaining("Query brand filePath:no such table: Settings"), 1u);
    EXPECT_EQ(capture.countContaining("Delete settingno such table: Settings"), 1u);
}

TEST_F(ConfigDbTest, UnopenablePathDoesNothingQuietly) {
    log::Capture capture;
    // SQLite creates a missing file but not missing folders, so the open fails and later calls
    // must cope without a connection.
    ConfigDb db(home.path() + "/no/such/folder/db.sqlite3");
    EXPECT_FALSE(db.isOpen());
    db.set("a", "b");
    db.deleteKey("a");
    EXPECT_FALSE(db.query("a"));
    EXPECT_FALSE(db.exists("a"));
}

TEST_F(ConfigDbTest, EmptyPathUsesTheConfigurationFolder) {
    ConfigDb db("");
    EXPECT_EQ(db.path(), home.path() + "/.local/share/Velorin/Config/ConfigData.sqlite3");
    db.set("a", "b");
    EXPECT_EQ(ConfigDb(db.path()).query("a"), "b");
}

TEST_F(ConfigDbTest, ASecondProcessSeesTheWrites) {
    ConfigDb db(dbPath());
    db.set("SnapshotFormat", "png");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens its own connection, because SQLite connections must not be used across a
        // fork.
        ConfigDb other(dbPath());
        bool ok = other.query("SnapshotFormat") == std::optional<std::string>("png");
        other.set("SnapshotFormat", "heic");
        other.set("RecordFormat", "mov");
        // _exit runs no destructors, so the child's connections are never closed and the parent
        // can see only what was already committed. The exit code carries the child's own check
        // back.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(db.query("SnapshotFormat"), "heic");
    EXPECT_EQ(db.query("RecordFormat"), "mov");
}

// A slider's drag writes one row per step; each step is committed on its own,
// so another connection reads it at once and a writer killed right after its
// last step (no close, no checkpoint) loses none of them.
TEST_F(ConfigDbTest, EveryStepOfADragIsCommittedAndOutlivesAKilledWriter) {
    {
        ConfigDb writer(dbPath());
        ConfigDb reader(dbPath());
        for (int step = 0; step <= 100; ++step) {
            writer.set("BrandZoom", std::to_string(step));
            ASSERT_EQ(reader.query("BrandZoom"), std::to_string(step));
        }
    }
    EXPECT_EQ(sql("PRAGMA journal_mode;"), "wal\n");

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ConfigDb writer(dbPath());
        // Counting down makes "0" the last value, so any lost final step would show as a higher
        // number.
        for (int step = 100; step >= 0; --step) writer.set("BrandTransparency", std::to_string(step));
        // SIGKILL cannot be caught, so nothing is closed or flushed. The exit below is reached
        // only if the signal fails, and WIFSIGNALED would then be false.
        kill(getpid(), SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // A normal last close removes the write-ahead log; finding it here shows that the next open
    // has to recover the writes from it.
    EXPECT_TRUE(std::filesystem::exists(dbPath() + "-wal")) << "the killed writer's log is gone";
    ConfigDb after(dbPath());
    EXPECT_EQ(after.query("BrandTransparency"), "0");
    EXPECT_EQ(after.query("BrandZoom"), "100");
    EXPECT_EQ(sql("PRAGMA integrity_check;"), "ok\n");
}
