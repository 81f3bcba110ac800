// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ConfigDb.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>

#include "core/AppFolders.h"
#include "core/SettingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {
// Why a write found no database to write to.
constexpr const char* kNotOpen = "the settings database could not be opened";
}  // namespace

ConfigDb::ConfigDb(std::string path) : path_(std::move(path)) {
    if (path_.empty()) path_ = AppFolders::settingsDatabase();
    try {
        db_ = std::make_unique<SQLite::Database>(
            path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_FULLMUTEX);
        db_->setBusyTimeout(2000);
    } catch (const std::exception& e) {
        log::error(std::string("Open setting db failed:") + e.what());
        db_.reset();
        return;
    }
    // A slider writes a row per step on the GUI thread. In the rollback
    // journal every commit creates, syncs and deletes a journal and syncs the
    // database (tens of milliseconds); with a write-ahead log a commit is an
    // append. synchronous=NORMAL keeps the database consistent through any
    // crash and every committed row through a crash of the application; only
    // the newest commits since the last checkpoint can be lost if the whole
    // machine fails. The mode stays with the file; a file system that cannot
    // hold the log keeps the journal it has, fully synced.
    try {
        const std::string mode = db_->execAndGet("PRAGMA journal_mode=WAL").getString();
        if (mode == "wal")
            db_->exec("PRAGMA synchronous=NORMAL");
        else
            log::info("Setting db keeps journal mode " + mode);
    } catch (const std::exception& e) {
        log::error(std::string("Set setting db journal mode failed:") + e.what());
    }
    // A file without the table would otherwise lose every setting for good.
    try {
        db_->exec("CREATE TABLE IF NOT EXISTS Settings(setting TEXT, value TEXT)");
    } catch (const std::exception& e) {
        log::error(std::string("Create setting table failed:") + e.what());
    }
}

ConfigDb::~ConfigDb() = default;

ConfigDb& ConfigDb::shared() {
    static ConfigDb db([] {
        std::string path = SettingManager::shareSettingManager().configDbPath();
        copyBundledDatabase(path);
        return path;
    }());
    return db;
}

void ConfigDb::copyBundledDatabase(const std::string& path) {
    std::error_code error;
    if (path.empty() || std::filesystem::exists(path, error)) return;
    const auto resource = bundle::pathForResource("ConfigData", "db3");
    if (!resource) return;
    // An interrupted copy never leaves a partial database behind.
    if (!AppFolders::copyReplacing(*resource, path)) log::error("Copy setting db failed:" + *resource + " -> " + path);
}

std::optional<std::string> ConfigDb::query(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (!db_) return std::nullopt;
    try {
        SQLite::Statement st(*db_, "SELECT value FROM Settings WHERE setting = ? ORDER BY rowid LIMIT 1");
        st.bind(1, key);
        if (!st.executeStep()) return std::nullopt;
        SQLite::Column column = st.getColumn(0);
        if (column.isNull()) return std::nullopt;
        return column.getString();
    } catch (const std::exception& e) {
        log::error(std::string("Query setting:") + e.what());
        return std::nullopt;
    }
}

bool ConfigDb::exists(const std::string& key) {
    std::lock_guard lock(mutex_);
    return existsLocked(key);
}

bool ConfigDb::existsLocked(const std::string& key) {
    if (!db_) return false;
    try {
        SQLite::Statement st(*db_, "SELECT 1 FROM Settings WHERE setting = ? LIMIT 1");
        st.bind(1, key);
        return st.executeStep();
    } catch (const std::exception& e) {
        log::error(std::string("Query brand filePath:") + e.what());
        return false;
    }
}

bool ConfigDb::set(const std::string& key, const std::string& value, std::string* why) {
    std::lock_guard lock(mutex_);
    if (!db_) {
        if (why) *why = kNotOpen;
        return false;
    }
    bool found = existsLocked(key);
    try {
        SQLite::Statement st(*db_, found ? "UPDATE Settings SET value = ? WHERE setting = ?"
                                         : "INSERT INTO Settings(value, setting) VALUES(?, ?)");
        st.bind(1, value);
        st.bind(2, key);
        st.exec();
        return true;
    } catch (const std::exception& e) {
        log::error(std::string("Update setting") + e.what());
        if (why) *why = e.what();
        return false;
    }
}

bool ConfigDb::deleteKey(const std::string& key, std::string* why) {
    std::lock_guard lock(mutex_);
    if (!db_) {
        if (why) *why = kNotOpen;
        return false;
    }
    try {
        SQLite::Statement st(*db_, "DELETE FROM Settings WHERE setting = ?");
        st.bind(1, key);
        st.exec();
        return true;
    } catch (const std::exception& e) {
        log::error(std::string("Delete setting") + e.what());
        if (why) *why = e.what();
        return false;
    }
}

}  // namespace velorin
