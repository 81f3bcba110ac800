// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/bundle/Bundle.h"
#include "platform/bundle/Folders.h"
#include "platform/bundle/Localizations.h"
#include "platform/bundle/Palette.h"
#include "platform/bundle/UserDefaults.h"
#include "platform/process/Process.h"
#include "support/TempHome.h"
#include "BuildPaths.h"

using namespace velorin;

// Checks how the program finds its resources, texts, colours, per-user folders, saved defaults and
// interface language. The folder tests work in a temporary home and change environment variables
// or user-dirs.dirs between calls, expecting the next call to follow, so those functions must not
// cache their first answer. The language tests take the same route from the locale variables to a
// list of tags, which is then matched against the localizations shipped.
TEST(Bundle, FindsTheBuiltResourcesAndTheirDatabase) {
    EXPECT_EQ(bundle::resourcesFolder(), std::string(VELORIN_BINARY_DIR) + "/resources");
    auto db = bundle::pathForResource("ConfigData", "db3");
    ASSERT_TRUE(db);
    // The generated database holds the empty settings table.
    auto r = process::run({"sqlite3", *db, "SELECT sql FROM sqlite_master WHERE name='Settings'"});
    EXPECT_EQ(r.out, "CREATE TABLE Settings(setting TEXT, value TEXT)\n");
    EXPECT_FALSE(bundle::pathForResource("Missing", "db3"));
    // This path leaves the resources folder and comes straight back, yet it is refused, while a
    // plain subfolder as in strings/en is accepted.
    EXPECT_FALSE(bundle::pathForResource("../resources/palette", "json"));
    EXPECT_TRUE(bundle::pathForResource("strings/en", "json"));
}

TEST(Bundle, LocalizedStringsFallBackToTheKeyAndFormatSafely) {
    EXPECT_EQ(bundle::localizedString("my_library"), "My Library");
    EXPECT_EQ(bundle::localizedString("no_such_key_here"), "no_such_key_here");
    // The argument holds a placeholder of its own. It must come out unchanged, so inserted text is
    // not scanned again.
    EXPECT_EQ(bundle::localizedFormat("require_connect_des", {"Ann's %@ phone"}),
              "Ann's %@ phone wants to connect to this computer.");
    // With one argument for two placeholders the second becomes empty, and %% gives a single
    // percent sign.
    EXPECT_EQ(bundle::formatObjects("%@ and %@, 100%%", {"a"}), "a and , 100%");
    EXPECT_EQ(bundle::applicationName(), "Velorin");
    EXPECT_FALSE(bundle::applicationVersion().empty());
}

TEST(Bundle, PaletteColours) {
    auto c = bundle::namedColor("WarningText");
    ASSERT_TRUE(c);
    EXPECT_DOUBLE_EQ(c->red, 1.0);
    // Colour bytes are scaled to the range 0 to 1: 0x21 is 33, and 33 / 255 is about 0.129.
    EXPECT_DOUBLE_EQ(c->green, 0x21 / 255.0);
    EXPECT_DOUBLE_EQ(c->alpha, 1.0);
    EXPECT_NEAR(bundle::namedColor("Divider")->alpha, 0.2, 0.001);
    EXPECT_FALSE(bundle::namedColor("NoSuchColour"));
    // Five digits, or digits outside hexadecimal, give no colour at all rather than a partly read
    // one.
    EXPECT_FALSE(bundle::parseHexColor("#12345"));
    EXPECT_FALSE(bundle::parseHexColor("#GG0000"));
}

TEST(Folders, DefaultsAndXdgVariables) {
    test::TempHome home;
    const std::string h = home.path();
    EXPECT_EQ(bundle::libraryFolder(), h + "/.local/share");
    EXPECT_EQ(bundle::cachesFolder(), h + "/.cache");
    EXPECT_EQ(bundle::documentsFolder(), h + "/Documents");
    EXPECT_EQ(bundle::defaultsFolder(), h + "/.config/Velorin");

    // The comment line is skipped and $HOME inside the quotes is expanded.
    home.write(".config/user-dirs.dirs", "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(bundle::documentsFolder(), h + "/Docs");

    setenv("XDG_DATA_HOME", (h + "/data").c_str(), 1);
    // The trailing slash is dropped from the result, so callers can append "/name" without
    // doubling it.
    setenv("XDG_CACHE_HOME", (h + "/cache/").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/cfg").c_str(), 1);
    EXPECT_EQ(bundle::libraryFolder(), h + "/data");
    EXPECT_EQ(bundle::cachesFolder(), h + "/cache");
    EXPECT_EQ(bundle::defaultsFolder(), h + "/cfg/Velorin");
    EXPECT_EQ(bundle::documentsFolder(), h + "/Documents");  // user-dirs now read from cfg/
    setenv("XDG_DATA_HOME", "relative/path", 1);             // not absolute: ignored
    EXPECT_EQ(bundle::libraryFolder(), h + "/.local/share");
}

TEST(Folders, UserFoldersFollowUserDirs) {
    test::TempHome home;
    const std::string h = home.path();
    using Folder = std::string (*)();
    // One table serves both passes: first without a user-dirs.dirs, where the fallbacks apply,
    // then with every key set.
    const struct {
        Folder folder;
        const char* key;
        const char* fallback;
    } cases[] = {
        {bundle::musicFolder, "XDG_MUSIC_DIR", "/Music"},
        {bundle::desktopFolder, "XDG_DESKTOP_DIR", "/Desktop"},
        {bundle::videosFolder, "XDG_VIDEOS_DIR", "/Videos"},
        {bundle::downloadsFolder, "XDG_DOWNLOAD_DIR", "/Downloads"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.folder(), h + c.fallback) << c.key;
    std::string dirs;
    // Each value ends in a slash that must be trimmed: "$HOME/x/Music/" is expected back as the
    // home path plus "/x/Music".
    for (const auto& c : cases) dirs += std::string(c.key) + "=\"$HOME/x" + c.fallback + "/\"\n";
    // A relative entry in the same file must not disturb the reading of the others.
    dirs += "XDG_PICTURES_DIR=\"relative\"\n";
    home.write(".config/user-dirs.dirs", dirs);
    for (const auto& c : cases) EXPECT_EQ(c.folder(), h + "/x" + c.fallback) << c.key;
}

TEST(Folders, RuntimeFolderIsPrivateAndNeverASymlink) {
    test::TempHome home;
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    std::string dir = bundle::runtimeFolder();
    ASSERT_EQ(dir, home.path() + "/velorin");
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask strips the file type bits from st_mode, leaving the permissions: access for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::filesystem::remove(dir);
    std::filesystem::create_directory(home.path() + "/elsewhere");
    // The link points to a real directory, so a check that follows links would accept it. The
    // refusal is an empty string, which callers must test for before building a path.
    std::filesystem::create_directory_symlink(home.path() + "/elsewhere", dir);
    EXPECT_EQ(bundle::runtimeFolder(), "");
}

TEST(UserDefaults, SurviveAReloadAndBadFiles) {
    test::TempHome home;
    std::string path = home.path() + "/cfg/UserDefaults.json";
    {
        bundle::UserDefaults d(path);
        EXPECT_FALSE(d.stringForKey("cid"));
        d.setString("cid", "0A:1B:2C:3D:4E:5F");
        // Quotes and a backslash check that the value is escaped on writing and restored on
        // reading.
        d.setString("quote", "a \"b\" \\ c");
        ASSERT_TRUE(d.synchronize());
    }
    {
        // A new object on the same path can know the values only from the file.
        bundle::UserDefaults d(path);
        EXPECT_EQ(d.stringForKey("cid"), "0A:1B:2C:3D:4E:5F");
        EXPECT_EQ(d.stringForKey("quote"), "a \"b\" \\ c");
        d.removeObjectForKey("cid");
        d.synchronize();
        // A third object reads the file while d still exists, which shows that the removal reached
        // the disk and not just d's memory.
        EXPECT_FALSE(bundle::UserDefaults(path).stringForKey("cid"));
    }
    // The file may hold service keys: only its owner reads it.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Replaces a file that did hold "quote". Unparsable content must act as empty defaults,
    // without an exception from the constructor.
    home.write("cfg/UserDefaults.json", "{not json");
    bundle::UserDefaults broken(path);
    EXPECT_FALSE(broken.stringForKey("quote"));
}

TEST(Bundle, StringTableCarriesTheBuildsReleaseDate) {
    const std::string date = bundle::localizedString("release_date");
    EXPECT_EQ(date, VELORIN_BUILD_RELEASE_DATE);
    // The length is checked first because all_of is also true for an empty string.
    ASSERT_EQ(date.size(), 8u);
    EXPECT_TRUE(std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }));
    // The rest of the table is the sources' table.
    EXPECT_EQ(bundle::localizedString("my_library"), "My Library");
}

TEST(Bundle, PreferredLocalizationFollowsTheUsersLanguages) {
    EXPECT_EQ(bundle::localizations(), std::vector<std::string>{"en"});
    struct Case {
        std::vector<std::string> languages, shipped;
        std::string preferred;
    };
    // The user's languages are tried in order. A shipped tag matches when it equals the language
    // or is its beginning up to a hyphen, ignoring case: de-DE finds nothing in the third case,
    // then zh-Hans-CN matches zh-Hans before en is tried. "english" therefore gets en only as a
    // language without a match would not: see the fr case, where the first shipped tag is taken.
    // With nothing shipped the answer is en.
    const std::vector<Case> cases = {
        {{"en-US"}, {"en"}, "en"},
        {{"zh-Hans"}, {"en"}, "en"},
        {{"de-DE", "zh-Hans-CN", "en"}, {"en", "zh-Hans"}, "zh-Hans"},
        {{"zh-Hant-TW"}, {"en", "zh-Hans"}, "en"},
        {{"ZH-hans"}, {"en", "zh-Hans"}, "zh-Hans"},
        {{"zh"}, {"en", "zh-Hans"}, "en"},  // a shorter language does not ask for a longer tag
        {{"english"}, {"de", "en"}, "en"},
        {{"fr"}, {"de", "zh-Hans"}, "de"},
        {{}, {}, "en"},
    };
    for (const auto& c : cases) EXPECT_EQ(bundle::preferredLocalization(c.languages, c.shipped), c.preferred);
}

TEST(Bundle, UserLanguagesComeFromTheLocaleVariables) {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
    EXPECT_TRUE(bundle::userLanguages().empty());
    setenv("LANG", "C.UTF-8", 1);
    // The C locale names no language, so it counts as no preference.
    EXPECT_TRUE(bundle::userLanguages().empty());
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "zh_CN.UTF-8", 1);
    // LC_MESSAGES outranks LANG, whose German is not even added as a second choice. The encoding
    // is cut off and the underscore becomes a hyphen.
    EXPECT_EQ(bundle::userLanguages(), std::vector<std::string>{"zh-CN"});
    setenv("LANGUAGE", "sr_RS@latin:en_GB::zh_CN", 1);
    // LANGUAGE outranks both and is a colon-separated list: its order is kept, the @latin modifier
    // is dropped and the empty entry between the two colons is skipped.
    EXPECT_EQ(bundle::userLanguages(), (std::vector<std::string>{"sr-RS", "en-GB", "zh-CN"}));
    EXPECT_EQ(bundle::preferredLocalization(), "en");
}
