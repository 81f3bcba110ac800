// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Key/value access to the settings database: table "Settings" with the text
// columns "setting" (the key) and "value". Keys and values are always bound
// parameters. No database error leaves this class: a failing statement logs
// its line and the operation answers nothing / false.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace SQLite {
class Database;
}

namespace velorin {

class ConfigDb {
public:
    // Opens (creating when missing) the database at `path`, read-write, in
    // serialized mode, with a write-ahead log ("<path>-wal" and "<path>-shm"
    // beside it while open), and makes sure the table exists. An empty path
    // means the configuration folder's "ConfigData.sqlite3".
    explicit ConfigDb(std::string path);
    ~ConfigDb();
    ConfigDb(const ConfigDb&) = delete;
    ConfigDb& operator=(const ConfigDb&) = delete;

    // The process's instance, made on first use from SettingManager's
    // configDbPath, after the first-run copy below: whoever reads first, the
    // file opened is the one the resources seeded.
    static ConfigDb& shared();
    // First run: when no file exists at `path`, copies the resources'
    // "ConfigData.db3" there (beside it, then renamed over it). A failed copy
    // logs "Copy setting db failed:"; a missing resource copies nothing.
    static void copyBundledDatabase(const std::string& path);

    // The value under the key; nothing when missing or null.
    std::optional<std::string> query(const std::string& key);
    bool exists(const std::string& key);
    // Stores the value under the key. False when it could not be stored
    // (a full disk, a database that cannot be written), with SQLite's words
    // for why in `why` when given; the row keeps what it held.
    bool set(const std::string& key, const std::string& value, std::string* why = nullptr);
    // Removes every row of the key ("delete" in the settings vocabulary).
    // False, with SQLite's words in `why`, when the rows could not be removed.
    bool deleteKey(const std::string& key, std::string* why = nullptr);

    bool isOpen() const { return db_ != nullptr; }
    const std::string& path() const { return path_; }

private:
    bool existsLocked(const std::string& key);

    std::string path_;
    std::mutex mutex_;
    std::unique_ptr<SQLite::Database> db_;
};

}  // namespace velorin
