// SPDX-License-Identifier: GPL-3.0-or-later
// The video-page model with stand-in resolvers (small scripts named by the
// user defaults) and Debian's yt-dlp against a loopback MP4.
#include <sys/stat.h>

#include <QSignalSpy>

#include <filesystem>
#include <fstream>

#include "platform/bundle/UserDefaults.h"
#include "platform/log/Log.h"
#include "platform/process/Process.h"
#include "tests/support/MovieMaker.h"
#include "tests/ui/online/OnlineFixture.h"
#include "ui/pickers/models/YoutubeViewModel.h"

using namespace velorin;
using velorin::testing::waitUntil;
using velorin::ui::YoutubeViewModel;

namespace {

// Takes YoutubeViewModel through whole resolutions: the address is set, analyze() starts the
// resolver as a child process, and its output becomes either a posted video background with a
// completion call or a fault kept in the model. useResolver() writes a script and stores its path
// in the user defaults, where the model finds it; resolve() presses add and waits for analyzing()
// to fall. What came of it is read from the fixture's `posted` and from `completions`, and both
// keep growing over repeated calls within one test.
class VideoLinkResolverTest : public velorin::testing::OnlineFixture {
protected:
    // The standard defaults outlive a single test, so a path left there would hand this test's
    // script to the next one.
    ~VideoLinkResolverTest() override { bundle::UserDefaults::standard().removeObjectForKey(ui::kVideoLinkResolverKey); }

    // A resolver that runs `body` as a shell script.
    void useResolver(const std::string& body) {
        // A new number for each script, so writing the next one never touches a file that an
        // earlier run may still be reading.
        const std::string path = home.path() + "/resolver-" + std::to_string(++resolvers_) + ".sh";
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        ::chmod(path.c_str(), 0755);
        bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, path);
    }

    // Presses add with `address` and waits until the resolution has ended.
    void resolve(const QString& address) {
        model.setYoutubeUrl(address);
        model.analyze([this] { ++completions; });
        // analyzing() has to be true as soon as analyze() returns; otherwise the wait below would
        // end before anything had run. A failed ASSERT leaves this helper only, and the calling
        // test goes on.
        ASSERT_TRUE(model.analyzing());
        ASSERT_TRUE(waitUntil([&] { return !model.analyzing(); }, 20000));
        // Gives the post and the completion call time to arrive, and lets an unwanted one show
        // itself.
        waitUntil([] { return false; }, 100);
    }

    YoutubeViewModel model;
    int completions = 0;
    int resolvers_ = 0;
};

// The address is the one line of the batch file the resolver reads on its
// input: no argument holds it, so no other user reads it off the process table.
TEST_F(VideoLinkResolverTest, TheAddressArrivesOnTheResolversInputAndNeverAmongItsArguments) {
    // Echoes each argument on a line of its own, in brackets, then its input.
    useResolver(R"(echo "http://answer"; for a in "$@"; do printf '[%s]\n' "$a"; done; cat)");
    // Quotes, $HOME and backquotes would change if a shell saw them, and "--exec=touch x" would
    // count as an option if it reached the argument list. The outer spaces are there to be
    // trimmed.
    const QString address = QString::fromUtf8(" http://v.example/watch?v=\"$HOME`id`\" --exec=touch x ");
    resolve(address);
    EXPECT_EQ(model.youtubeUrl(), address.trimmed());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(completions, 1);
    // The script's output in order: its own first line, the seven arguments, then what it read
    // from its input. The whole text becomes the url, with its inner line breaks kept.
    EXPECT_EQ(*posted[0]->url,
              "http://answer\n[--no-warnings]\n[-f]\n[mp4]\n[-g]\n[-a]\n[/dev/stdin]\n" + address.trimmed().toStdString());
    EXPECT_EQ(posted[0]->type, BackgroundType::video);
    EXPECT_FALSE(posted[0]->local);

    // A leading line break is no space: it stays (and the answer still counts).
    resolve("\nhttp://v.example/x");
    EXPECT_EQ(model.youtubeUrl(), "\nhttp://v.example/x");
    EXPECT_EQ(posted.size(), 2u);
}

// analyze() turns these down at once, so analyzing() is false right after the call. The field
// keeps the text as typed, even the ten blanks, whereas a started resolution trims outer spaces.
TEST_F(VideoLinkResolverTest, AddressesThatStartNothing) {
    useResolver("echo http://never");
    for (const QString address : {"http://ab", "www.example.com/watch", "          ", "ftp://example.com/x"}) {
        SCOPED_TRACE(address.toStdString());
        model.setYoutubeUrl(address);
        model.analyze([this] { ++completions; });
        EXPECT_FALSE(model.analyzing());
        EXPECT_EQ(model.youtubeUrl(), address);
    }
    // Long enough for the script to have answered, had one been started.
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(completions, 0);
}

// The output counts as an address when it begins with one, and then all its lines are taken and
// the exit status is ignored. Otherwise nothing is posted. Standard error is read along with
// standard output, so a warning printed first spoils the address after it, as does an empty first
// line.
TEST_F(VideoLinkResolverTest, WhatTheAnswerMakesOfTheBackground) {
    using Fault = ui::VideoResolverFault;
    // For the dialog an ERROR line goes before a warning, and its prefix and bracketed source are
    // removed. Long text is held to 80 characters including the ellipsis: 300 E's become 79 and
    // the ellipsis. Words are not split: "word1" to "word12" take 74 characters, and " word13"
    // would make 81.
    const struct {
        const char* name;
        std::string script;
        std::optional<std::string> url;
        Fault fault;
        QString said;  // the answer's line kept for the dialog
    } cases[] = {
        {"one line", "echo http://media.example/v.mp4", "http://media.example/v.mp4", Fault::none, ""},
        {"two lines", "echo http://media.example/v.mp4; echo http://media.example/a.m4a",
         "http://media.example/v.mp4\nhttp://media.example/a.m4a", Fault::none, ""},
        {"a warning first", "echo 'WARNING: something' >&2; echo http://media.example/v.mp4", std::nullopt,
         Fault::noVideo, "WARNING: something"},
        {"an error", "echo 'ERROR: Unsupported URL' >&2; exit 1", std::nullopt, Fault::noVideo, "Unsupported URL"},
        {"an error after a warning", "echo 'WARNING: old' >&2; echo 'ERROR: [youtube] abc: Video unavailable' >&2",
         std::nullopt, Fault::noVideo, "Video unavailable"},
        // What yt-dlp says of a page it cannot reach.
        {"a refused connection",
         "echo \"ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection refused> "
         "(caused by URLError(ConnectionRefusedError(111, 'Connection refused')))\" >&2; exit 1",
         std::nullopt, Fault::noVideo, "Unable to download webpage: Connection refused"},
        {"a long error", "printf 'E%.0s' $(seq 300); echo", std::nullopt, Fault::noVideo,
         QString(79, 'E') + QChar(0x2026)},
        {"long words", "for i in $(seq 40); do printf 'word%s ' $i; done; echo", std::nullopt, Fault::noVideo,
         "word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 word11 word12" + QString(QChar(0x2026))},
        {"non-zero exit after an address", "echo http://media.example/v.mp4; exit 3", "http://media.example/v.mp4",
         Fault::none, ""},
        {"no UTF-8", R"(printf 'http://media.example/\377\376')", std::nullopt, Fault::unreadable, ""},
        {"blank first", "echo; echo http://media.example/v.mp4", std::nullopt, Fault::noVideo,
         "http://media.example/v.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useResolver(c.script);
        // Earlier cases have already added to both counts, so each case is measured from where it
        // began.
        const auto before = posted.size();
        const int done = completions;
        resolve("https://video.example/watch?v=1");
        // An ASSERT, because `posted.back()` below needs an entry when a url is expected.
        ASSERT_EQ(posted.size(), before + (c.url ? 1 : 0));
        EXPECT_EQ(completions, done + (c.url ? 1 : 0));
        if (c.url) {
            EXPECT_EQ(posted.back()->url, c.url);
        }
        EXPECT_EQ(model.resolverFault(), c.fault);
        if (c.fault == Fault::noVideo) EXPECT_EQ(model.resolverAnswer(), c.said);
    }
}

// The dialog shows what a person can act on; the log keeps every word.
TEST_F(VideoLinkResolverTest, ARefusingAnswerGoesWholeToTheLog) {
    useResolver("echo 'ERROR: [generic] None: Unable to download webpage: <urlopen error [Errno 111] Connection "
                "refused> (caused by URLError(ConnectionRefusedError(111)))' >&2; exit 1");
    // Opened before the resolution, so that the line written when the answer is judged falls
    // within it.
    log::Capture logged;
    resolve("https://video.example/watch?v=1");
    EXPECT_EQ(model.resolverAnswer(), "Unable to download webpage: Connection refused");
    // The log line holds the parts the dialog text leaves out: the source in brackets, the error
    // number and the cause.
    EXPECT_EQ(logged.countContaining("Video link: the resolver answered no address: ERROR: [generic] None: Unable to "
                                     "download webpage: <urlopen error [Errno 111] Connection refused> (caused by "
                                     "URLError(ConnectionRefusedError(111)))"),
              1u);
}

TEST_F(VideoLinkResolverTest, TheSetUpCheckFindsAMissingOrUnusableResolver) {
    using Fault = ui::VideoResolverFault;
    // `plain` holds a proper script but gets no execute permission. `folder` is the opposite trap:
    // directories normally carry that permission bit, so testing the bit alone would accept it.
    const std::string plain = home.path() + "/plain-file", folder = home.path() + "/folder";
    std::ofstream(plain) << "#!/bin/sh\necho http://x\n";
    std::filesystem::create_directory(folder);
    const struct {
        const char* name;
        std::optional<std::string> chosen;  // the user default
        Fault fault;
    } cases[] = {
        {"nothing set, no yt-dlp", std::nullopt, Fault::missing},
        {"a name, not a path", "yt-dlp", Fault::missing},
        {"no such file", home.path() + "/gone", Fault::notRunnable},
        {"not executable", plain, Fault::notRunnable},
        {"a folder", folder, Fault::notRunnable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.chosen) bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, *c.chosen);
        else bundle::UserDefaults::standard().removeObjectForKey(ui::kVideoLinkResolverKey);
        // PATH names an empty folder here, so a yt-dlp installed on the machine is not found and
        // "nothing set" really means none. The old PATH comes back at the end of each turn.
        const velorin::testing::ScopedPath noResolver(folder);
        model.checkResolver();
        // Read straight after the call, with no wait: the check is done when checkResolver()
        // returns.
        EXPECT_EQ(model.resolverFault(), c.fault);
    }
    useResolver("echo http://media.example/v.mp4");
    model.checkResolver();
    EXPECT_EQ(model.resolverFault(), Fault::none);
}

// Two ways to get no answer, told apart by the fault: a path that cannot be started, and a script
// that starts but does not finish in time.
TEST_F(VideoLinkResolverTest, AMissingOrHangingResolverPostsNothing) {
    bundle::UserDefaults::standard().setString(ui::kVideoLinkResolverKey, home.path() + "/no-such-resolver");
    resolve("https://video.example/watch?v=1");
    EXPECT_EQ(model.resolverFault(), ui::VideoResolverFault::notStarted);

    // An address is printed before the hang, and it must still not be posted. `exec` puts sleep in
    // the shell's own process, so ending the child ends the sleep and leaves no grandchild holding
    // the output open.
    useResolver("echo http://late; exec sleep 30");
    model.resolverTimeout = std::chrono::milliseconds(500);
    const auto started = std::chrono::steady_clock::now();
    resolve("https://video.example/watch?v=1");
    // Far above the 500 ms limit yet well below the script's 30 s, so passing shows that the wait
    // was cut short even on a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    EXPECT_EQ(model.resolverFault(), ui::VideoResolverFault::timedOut);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(completions, 0);
}

TEST_F(VideoLinkResolverTest, ASecondPressWhileResolvingStartsNothing) {
    // Each run of the script appends a line here, so the file counts the starts, which the number
    // of posts alone would not prove.
    const std::string marks = home.path() + "/runs";
    useResolver("echo run >> '" + marks + "'; sleep 0.5; echo http://media.example/v.mp4");
    model.setYoutubeUrl("https://video.example/watch?v=1");
    model.analyze([this] { ++completions; });
    // Comes while the first script is still in its half-second sleep. Both handlers raise the same
    // counter, so a total of 1 means one of them was dropped.
    model.analyze([this] { ++completions; });
    ASSERT_TRUE(waitUntil([&] { return !model.analyzing(); }, 20000));
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }, 5000));
    // Time for a second run to finish and be noticed.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(posted.size(), 1u);
    std::ifstream in(marks);
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "run\n");
}

// The model is destroyed while the script sleeps, and the background is posted all the same, since
// the post travels through the notification centre. The empty handler shows that a completion call
// is optional.
TEST_F(VideoLinkResolverTest, AResolutionOutlivesItsModel) {
    useResolver("sleep 0.3; echo http://media.example/v.mp4");
    {
        YoutubeViewModel gone;
        gone.setYoutubeUrl("https://video.example/watch?v=1");
        gone.analyze({});
    }
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 20000));
}

TEST_F(VideoLinkResolverTest, DebiansResolverAnswersALoopbackMovieWithItsAddress) {
    ASSERT_FALSE(process::findInPath("yt-dlp").empty()) << "yt-dlp (scripts/packages) is not installed";
    const std::string movie = home.path() + "/movie.mp4";
    ASSERT_TRUE(test::makeMovie(movie));
    std::ifstream in(movie, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    server.answer("/movie.mp4", {200, bytes, "video/mp4"});
    const std::string address = server.url("/movie.mp4");
    resolve(QString::fromStdString(address));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]->url, address);
}

}  // namespace
