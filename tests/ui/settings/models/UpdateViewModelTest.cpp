// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against a loopback HTTPS server of the test: what is
// asked, how each answer lands in the published fields, and the answers and
// failures that change nothing but `checking`.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "core/DataCategory.h"
#include "platform/bundle/Bundle.h"
#include "platform/bundle/UserDefaults.h"
#include "platform/log/Log.h"
#include "tests/support/TempHome.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/settings/models/ReleaseNotes.h"
#include "ui/settings/models/UpdateAnswer.h"
#include "ui/settings/models/UpdateRequest.h"
#include "ui/settings/models/UpdateViewModel.h"

using namespace velorin;
using velorin::testing::waitUntil;
using velorin::ui::UpdateViewModel;

namespace {

// Encodes notes the way an answer's description carries them. Cases that need damaged Base64 alter
// the result of this afterwards.
std::string base64(const std::string& text) {
    return DataCategory::base64String(DataCategory::Bytes(text.begin(), text.end()));
}

QString localized(const char* key) { return QString::fromStdString(bundle::localizedString(key)); }

// Fixture for checks without a window, with a build date of 20230101 to compare answers against.
// The two references at the end name parts of the service, so they must stay declared after it.
class UpdateCheckTest : public ::testing::Test {
protected:
    UpdateCheckTest() : resources("20230101"), service(home.path()) {}

    void setService(const std::string& base) { service.pointDefaultsAt(base); }

    // Runs one check to its end: `checking` back to false and, for an
    // answer that counts, the release applied.
    void runCheck(UpdateViewModel& model, bool applies) {
        // The spy is connected before the check starts, so it cannot miss the signal.
        QSignalSpy applied(&model, &UpdateViewModel::showUpdateChanged);
        model.check();
        // A failed ASSERT leaves only this helper, not the test that called it, so the caller's
        // expectations still run afterwards.
        ASSERT_TRUE(waitUntil([&] { return !model.checking(); }, 15000));
        if (applies) {
            // The signal is expected for each applied answer, including those where showUpdate was
            // false before and stays false. It therefore marks that an answer was applied, not
            // that the value changed.
            ASSERT_TRUE(waitUntil([&] { return applied.count() > 0; }, 5000));
        }
    }

    test::TempHome home;
    velorin::testing::TempResources resources;
    velorin::testing::MainQueueOnEventLoop mainQueue;
    velorin::testing::LoopbackUpdateService service;
    test::LoopbackHttpsServer& server = service.server;
    const std::string& trustFile = service.trustFile;
};

TEST_F(UpdateCheckTest, AsksForTheLatestReleaseOfTheProductWithJsonHeaders) {
    UpdateViewModel model;
    EXPECT_FALSE(model.checking());
    // Two signals are expected for one check, the first when checking turns on and the second when
    // it turns off.
    QSignalSpy checking(&model, &UpdateViewModel::checkingChanged);
    model.check();
    EXPECT_TRUE(model.checking());  // set before the answer arrives
    ASSERT_TRUE(waitUntil([&] { return !model.checking(); }, 15000));
    EXPECT_EQ(checking.count(), 2);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/getlatest/v1?productId=1001");
    EXPECT_NE(request.headers.find("Content-Type: application/json\r\n"), std::string::npos) << request.headers;
    EXPECT_NE(request.headers.find("Accept: application/json"), std::string::npos) << request.headers;

    // A base with a path and a trailing "/" keeps its path.
    setService(server.baseUrl() + "/service/");
    // The slash at the end of the base and the one before "api" must become one: "/service/" gives
    // "/service/api/getlatest/v1". The count of two below includes the request made earlier in
    // this test.
    runCheck(model, true);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/service/api/getlatest/v1?productId=1001");
}

// Each case runs a check on a new model and compares all the published fields. An answer that is a
// JSON object is applied even when its date or notes are of no use; what differs is the text shown
// and whether an update is offered.
TEST_F(UpdateCheckTest, EachAnswerLandsInThePublishedFields) {
    // Two sections, cn and en, with an empty line inside the second. The empty line is dropped, so
    // the en text becomes "First line" and "Second line" joined by one line break.
    const std::string sixLines = "----cn----\n\xE4\xB8\xAD\xE6\x96\x87\n----en----\nFirst line\n\nSecond line";
    struct Case {
        const char* what;
        std::string answer;
        std::string language;
        QString releaseVersion, releaseDate, updateInfo;
        bool showUpdate;
    };
    // Empty notes leave the description out of the answer altogether. The link is there in each
    // answer built here, though none of the compared fields takes anything from it.
    auto answer = [](const std::string& publishTime, const std::string& notes) {
        nlohmann::json a = {{"productVersion", "2.1.0"}, {"publishTime", publishTime}, {"link", "https://evil.example/x"}};
        if (!notes.empty()) a["description"] = notes;
        return a.dump();
    };
    // The expected messages come from the same string table as the model's, so the cases test
    // which message is chosen and not its wording.
    const QString newVersion = localized("Update_Window_Message_NewVersion");
    const QString failed = localized("Update_Window_Message_Failed");
    const QString both = QStringLiteral("First line\r\nSecond line");
    // Dates are compared as numbers with 20230101. "+20230215" reads as 20230215 and is newer,
    // while "2023-02-15" is no number and counts as not newer. A date that is absent or not a text
    // gives the failure message instead. Notes that cannot be decoded, or that have no fitting
    // section, leave the text empty but do not stop a newer release from being offered.
    const std::vector<Case> cases = {
        {"newer release", answer("20230215", base64(sixLines)), "en", "2.1.0", "15-02-2023", both, true},
        {"equal dates", answer("20230101", base64(sixLines)), "en", "2.1.0", "01-01-2023", newVersion, false},
        {"older release", answer("20221231", ""), "en", "2.1.0", "31-12-2022", newVersion, false},
        {"date with hyphens", answer("2023-02-15", base64(sixLines)), "en", "2.1.0", "2023-02-15", newVersion, false},
        {"no publishTime", R"({"productVersion":"3.0"})", "en", "3.0", "", failed, false},
        {"publishTime not a text", R"({"productVersion":7,"publishTime":20230215})", "en", "", "", failed, false},
        {"Chinese localization", answer("20230215", base64(sixLines)), "zh-Hans", "2.1.0", "15-02-2023",
         QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87"), true},
        {"a line before the en marker", answer("20230215", base64("Intro line\n----en----\nAfter line")), "en",
         "2.1.0", "15-02-2023", "Intro line\r\nAfter line", true},
        {"no marker", answer("20230215", base64("Only notes\nwithout a section")), "en", "2.1.0", "15-02-2023", "",
         true},
        {"two hyphens are text", answer("20230215", base64("----en----\nA\n--en--\nB")), "en", "2.1.0",
         "15-02-2023", "A\r\n--en--\r\nB", true},
        {"spaced marker names another section", answer("20230215", base64(" ----en---- \nText")), "en", "2.1.0",
         "15-02-2023", "", true},
        {"zh-Hans with only en", answer("20230215", base64("----en----\nEnglish only")), "zh-Hans", "2.1.0",
         "15-02-2023", "English only", true},
        {"other line breaks", answer("20230215", base64("----en----\r\nA\r\rB\vC\fD\xC2\x85" "E\xE2\x80\xA8" "F\xE2\x80\xA9G")),
         "en", "2.1.0", "15-02-2023", "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG", true},
        {"Base64 split over lines", answer("20230215", base64(sixLines).insert(8, "\n")), "en", "2.1.0",
         "15-02-2023", "", true},
        {"Base64 after spaces", answer("20230215", "  " + base64(sixLines)), "en", "2.1.0", "15-02-2023", "", true},
        {"Base64 of bytes that are no UTF-8", answer("20230215", base64("----en----\n\xC0\xAF")), "en", "2.1.0",
         "15-02-2023", "", true},
        {"plus sign", answer("+20230215", base64(sixLines)), "en", "2.1.0", "+20230215", both, true},
        {"minus zero", answer("-0", base64(sixLines)), "en", "2.1.0", "-0", newVersion, false},
        {"minus one", answer("-1", base64(sixLines)), "en", "2.1.0", "-1", newVersion, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setAnswer(200, c.answer);
        // A new model for each case keeps fields left by an earlier answer from making a later
        // case pass.
        UpdateViewModel model;
        // The language is copied into the function, so it does not depend on the loop's reference.
        model.setPreferredLocalization([language = c.language] { return language; });
        log::Capture capture;
        runCheck(model, true);
        EXPECT_EQ(model.releaseVersion(), c.releaseVersion);
        EXPECT_EQ(model.releaseDate(), c.releaseDate);
        EXPECT_EQ(model.updateInfo(), c.updateInfo);
        EXPECT_EQ(model.showUpdate(), c.showUpdate);
        EXPECT_FALSE(model.checking());
        // Poor dates and undecodable notes are not errors of the check, so none of these cases may
        // log one.
        EXPECT_EQ(capture.countContaining("Update error"), 0u);
    }
}

// The answer holds control characters as JSON escapes. Parsing turns them into real characters in
// the field, but the console must get them escaped again, or a service could drive the terminal
// with its text.
TEST_F(UpdateCheckTest, TheAnswerIsPrintedAsAnEscapedJsonDump) {
    server.setAnswer(200, "{\"productVersion\":\"1\\u001b[31m\\u0007\",\"publishTime\":\"20230215\"}");
    UpdateViewModel model;
    log::Capture capture;
    runCheck(model, true);
    std::vector<std::string> printed;
    for (const auto& line : capture.lines())
        if (line.sink == log::Sink::console) printed.push_back(line.text);
    // Asserted rather than expected, because the next line reads the first element.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], R"({"productVersion":"1\u001b[31m\u0007","publishTime":"20230215"})");
    EXPECT_EQ(model.releaseVersion(), QString::fromUtf8("1\x1b[31m\x07"));
}

// A refused answer must leave the fields of a new model empty and send no signal that a release
// was applied. Several bodies hold a newer date, so reading them in spite of the status or the
// shape would show up in the fields.
TEST_F(UpdateCheckTest, ErrorsAndRefusedAnswersChangeNothingButChecking) {
    struct Case {
        const char* what;
        int status;
        std::string body;
        std::string logged;  // a line that holds this, or none when empty
    };
    // The last body is valid JSON with a newer date, but its filler alone is 1048576 bytes and the
    // text around it takes it past a mebibyte. It is dropped without an "Update error" line, which
    // its empty last field stands for.
    const std::vector<Case> cases = {
        {"not found", 404, R"({"publishTime":"20230215"})", "Get update info statusCode should be 200, but is 404"},
        {"server error", 500, "", "Get update info statusCode should be 200, but is 500"},
        {"not JSON", 200, "<html>\x1b[2J</html>", "Update error:"},
        {"empty body", 200, "", "Update error:"},
        {"an array", 200, R"([{"publishTime":"20230215"}])", "Update error:"},
        {"a text", 200, R"("20230215")", "Update error:"},
        {"a number", 200, "20230215", "Update error:"},
        {"more than a mebibyte", 200, R"({"publishTime":"20230215","x":")" + std::string(1 << 20, 'a') + "\"}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.setAnswer(c.status, c.body);
        UpdateViewModel model;
        log::Capture capture;
        QSignalSpy applied(&model, &UpdateViewModel::showUpdateChanged);
        runCheck(model, false);
        // Runs the event loop a little longer, so that a release applied late would still be
        // counted.
        QTest::qWait(50);
        EXPECT_EQ(applied.count(), 0);
        EXPECT_TRUE(model.releaseVersion().isEmpty());
        EXPECT_TRUE(model.releaseDate().isEmpty());
        EXPECT_TRUE(model.updateInfo().isEmpty());
        EXPECT_FALSE(model.checking());
        // Exactly one line is wanted, so an error that is logged twice fails as well.
        if (!c.logged.empty()) EXPECT_EQ(capture.countContaining(c.logged), 1u);
        else EXPECT_EQ(capture.countContaining("Update error"), 0u);
        // The body that is not JSON contains a raw escape character. It must not reach any log
        // line, not even the one that reports the error.
        for (const auto& line : capture.lines()) {
            EXPECT_NE(line.sink, log::Sink::console) << line.text;  // nothing of the body is printed
            EXPECT_EQ(line.text.find('\x1b'), std::string::npos);
        }
    }
}

TEST_F(UpdateCheckTest, TransportFailuresEndTheCheckQuietly) {
    // This server offers a release dated 2030, so a redirect followed by mistake would both leave
    // a request here and change the model.
    test::LoopbackHttpServer plain(200, R"({"publishTime":"20300101"})");
    // The redirect is set for all cases, but matters only to the last: the others are meant to
    // fail while connecting, before an answer is read.
    server.setAnswer(302, "", "Location: " + plain.baseUrl() + "/api/getlatest/v1?productId=1001\r\n");
    struct Case {
        const char* what;
        std::string base, trust;
    };
    // The certificate is issued for the address 127.0.0.1. The second case takes away the trust
    // file, and the third keeps it but calls the same server "localhost", a name the certificate
    // does not carry.
    const std::vector<Case> cases = {
        {"closed port", "https://127.0.0.1:" + std::to_string(test::closedLoopbackPort()), trustFile},
        {"untrusted certificate", server.baseUrl(), ""},
        {"certificate of another host", server.baseUrl("localhost"), trustFile},
        {"redirect to http", server.baseUrl(), trustFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& defaults = bundle::UserDefaults::standard();
        // Both keys are written directly, because pointDefaultsAt would put the trust file back in
        // the case that needs it empty.
        defaults.setString(ui::kUpdateServiceBaseKey, c.base);
        defaults.setString(ui::kUpdateServiceTrustFileKey, c.trust);
        UpdateViewModel model;
        QSignalSpy applied(&model, &UpdateViewModel::showUpdateChanged);
        runCheck(model, false);
        QTest::qWait(50);
        EXPECT_EQ(applied.count(), 0);
        EXPECT_TRUE(model.releaseDate().isEmpty());
    }
    EXPECT_TRUE(plain.requests().empty()) << "the redirect to http was followed";
}

// Each base is refused before a request is made, including the fixture's own https server once a
// query is added to its address.
TEST_F(UpdateCheckTest, WithoutAnHttpsServiceNothingIsSent) {
    for (const std::string& base :
         {std::string(), "http://127.0.0.1:" + std::to_string(server.port()), std::string("ftp://127.0.0.1/"),
          std::string("not an address"), server.baseUrl() + "/?q=1", std::string("https://")}) {
        SCOPED_TRACE(base);
        setService(base);
        UpdateViewModel model;
        QSignalSpy checking(&model, &UpdateViewModel::checkingChanged);
        log::Capture capture;
        model.check();
        EXPECT_FALSE(model.checking());  // at once, without an event loop
        // Checking still turns on and off again within the call, so anything bound to it sees a
        // complete check.
        EXPECT_EQ(checking.count(), 2);
        EXPECT_EQ(capture.countContaining("Update check:"), 1u);
    }
    QTest::qWait(50);
    // The pause before this gives a request sent by mistake time to arrive.
    EXPECT_TRUE(server.requests().empty());
}

// Destroys the model while its requests are still running. The work in the background must finish
// without it, and the step that would apply the release must notice that the model is gone.
TEST_F(UpdateCheckTest, AnAnswerAfterTheModelIsGoneIsDropped) {
    server.setAnswer(200, R"({"publishTime":"20230215","productVersion":"9"})");
    log::Capture capture;
    auto model = std::make_unique<UpdateViewModel>();
    model->check();
    // A second call does not wait for the first or replace it, so two answers are printed and two
    // requests counted.
    model->check();  // two requests in flight
    // No event loop has run since the checks began, so no main-queue step can have reached the
    // model before it is destroyed.
    model.reset();
    // The answers are read on the global queue and printed there; their
    // main-queue steps then find no model.
    ASSERT_TRUE(waitUntil([&] {
        // The comparison adds one for each console line and zero for the others. Two such lines
        // mean that both answers have been read.
        std::size_t printed = 0;
        for (const auto& line : capture.lines()) printed += line.sink == log::Sink::console;
        return printed == 2;
    }, 15000));
    // Gives the main-queue steps time to run, since it is there that a use of the destroyed model
    // would show.
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), 2u);
}

// Checks the helpers directly, without a server: reading numbers, turning dates round, decoding
// notes and splitting them into sections.
TEST(UpdateAnswerTest, NumbersNotesAndDates) {
    struct Number {
        const char* text;
        std::optional<std::uint64_t> value;
    };
    // The largest 64-bit value is accepted and the next one up refused instead of wrapping round.
    // One sign may lead, but a minus only before zeros, and spaces or other characters are not
    // skipped.
    for (const Number& n : std::vector<Number>{{"20230215", 20230215u}, {"+7", 7u}, {"-0", 0u}, {"-000", 0u},
                                                {"0", 0u}, {"18446744073709551615", UINT64_MAX},
                                                {"18446744073709551616", std::nullopt}, {"-1", std::nullopt},
                                                {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt},
                                                {" 1", std::nullopt}, {"1 ", std::nullopt}, {"2023-02-15", std::nullopt},
                                                {"12a", std::nullopt}}) {
        EXPECT_EQ(ui::parseUnsignedDecimal(n.text), n.value) << n.text;
    }
    // A text of exactly eight characters is cut into four, two and two and put together in reverse
    // order, without a check for digits. Characters count and not bytes: the Chinese example is 16
    // bytes long in UTF-8 but has eight characters. Other lengths come back unchanged.
    EXPECT_EQ(UpdateViewModel::formatReleaseDate("20230215"), "15-02-2023");
    EXPECT_EQ(UpdateViewModel::formatReleaseDate("abcdefgh"), "gh-ef-abcd");
    EXPECT_EQ(UpdateViewModel::formatReleaseDate(QString::fromUtf8("2023\xE4\xB8\x80\xE4\xBA\x8C\xE4\xB8\x89\xE5\x9B\x9B")),
              QString::fromUtf8("\xE4\xB8\x89\xE5\x9B\x9B-\xE4\xB8\x80\xE4\xBA\x8C-2023"));
    EXPECT_EQ(UpdateViewModel::formatReleaseDate("2023-02-15"), "2023-02-15");
    EXPECT_EQ(UpdateViewModel::formatReleaseDate(""), "");

    EXPECT_EQ(ui::decodeReleaseNotes(base64("notes")), "notes");
    // An empty text decodes to empty notes, which is a result and not the refusal expected below.
    EXPECT_EQ(ui::decodeReleaseNotes(""), "");
    // All of these are variations on "bm90ZXM=", the encoding of "notes". Missing, misplaced or
    // extra padding, white space and the hyphen of the URL alphabet each cause a refusal, where a
    // lenient decoder would skip or repair them.
    for (const char* bad : {"bm90ZXM", "bm90ZXM=\n", " bm90ZXM=", "bm9=ZXM=", "bm90ZXM===", "bm90Z-M=", "bm90ZX\tM="}) {
        EXPECT_FALSE(ui::decodeReleaseNotes(bad)) << bad;
    }
    // Overlong, surrogate, past U+10FFFF, cut short.
    for (const char* bytes : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"}) {
        // The Base64 is correct here. It is the decoded bytes that are refused, because they are
        // not valid UTF-8.
        EXPECT_FALSE(ui::decodeReleaseNotes(base64(bytes)));
    }

    const auto sections = ui::releaseNoteSections("----cn----\nA\n----en----\nB\n----en----\nC\nD");
    EXPECT_EQ(sections.value("cn"), "A");
    EXPECT_EQ(sections.value("en"), "C\r\nD");  // a later section of a name replaces the earlier
}

TEST(UpdateLanguageTest, ChineseLocalizationsReadTheCnSection) {
    UpdateViewModel model;
    // Any zh-Hans counts whatever its region, and so do zh-TW, zh-HK and zh-Hant with the region
    // CN.
    for (const char* cn : {"zh-Hans", "zh-Hans-CN", "zh-Hans-US", "zh-Hant-CN", "zh-TW", "zh-HK"}) {
        // Capturing the pointer is enough, because it points to a string literal that lasts as
        // long as the program.
        model.setPreferredLocalization([cn] { return std::string(cn); });
        EXPECT_EQ(model.updateLanguageCode(), "cn") << cn;
    }
    // The region CN alone is not enough, as en-CN shows, and neither is zh without a script or
    // region. An empty name falls back to en.
    for (const char* en : {"en", "en-US", "en-CN", "zh-Hant", "zh", ""}) {
        model.setPreferredLocalization([en] { return std::string(en); });
        EXPECT_EQ(model.updateLanguageCode(), "en") << en;
    }
    // By default the bundle's only localization.
    EXPECT_EQ(UpdateViewModel().updateLanguageCode(), "en");
}

// Passing nothing removes release_date from the string table. The build then counts as 0, so even
// 19700102 is newer and gets offered. The release is applied directly, so no service is needed.
TEST(UpdateReleaseDateTest, ABuildWithoutItsDateCountsAsZero) {
    velorin::testing::TempResources resources(std::nullopt);
    dispatch::setMainThread();
    UpdateViewModel model;
    ui::ProductTimeline release;
    release.publishTime = "19700102";
    model.apply(release);
    EXPECT_TRUE(model.showUpdate());
    EXPECT_EQ(model.releaseDate(), "02-01-1970");
}

}  // namespace
