// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/Player.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>

#include "platform/avfoundation/AssetWriter.h"
#include "platform/avfoundation/MediaUrl.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/media/DisplayLink.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/notify/NotificationCenter.h"
#include "support/Eventually.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaProbe.h"
#include "support/MovieMaker.h"
#include "support/TempHome.h"

namespace velorin::avfoundation {
namespace {

using namespace std::chrono_literals;

TEST(MediaUrl, LocalAndRemoteMoviesGetTheirOwnProtocols) {
    struct Case {
        const char* url;
        bool accepted;
        bool remote;
        const char* location;
    };
    const Case cases[] = {
        {"/home/me/clip.mp4", true, false, "file:/home/me/clip.mp4"},
        {"/home/me/a:b.mp4", true, false, "file:/home/me/a:b.mp4"},
        {"file:///home/me/my%20clip.mp4", true, false, "file:/home/me/my clip.mp4"},
        {"FILE://localhost/tmp/x.mov", true, false, "file:/tmp/x.mov"},
        {"http://127.0.0.1:8080/clip.mp4", true, true, "http://127.0.0.1:8080/clip.mp4"},
        {"HTTPS://example.org/live.m3u8", true, true, "HTTPS://example.org/live.m3u8"},
        {"", false, false, ""},
        {"clip.mp4", false, false, ""},
        {"file://otherhost/tmp/x.mov", false, false, ""},
        {"file:///tmp/bad%2", false, false, ""},
        {"file:///tmp/nul%00.mp4", false, false, ""},
        {"pipe:0", false, false, ""},
        {"concat:/a.ts|/b.ts", false, false, ""},
        {"ftp://127.0.0.1/clip.mp4", false, false, ""},
        {"rtmp://127.0.0.1/live", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto source = mediaSourceForUrl(c.url);
        ASSERT_EQ(source.has_value(), c.accepted);
        if (!source) continue;
        EXPECT_EQ(source->remote, c.remote);
        EXPECT_EQ(source->location, c.location);
        EXPECT_EQ(source->protocolWhitelist, c.remote ? kRemoteProtocols : kLocalProtocols);
    }
}

// Pulls pictures from an output the way a background does: a display link,
// the item time of the next refresh, a copy when there is a new picture.
class Puller : public PlayerItemOutputPullDelegate, public std::enable_shared_from_this<Puller> {
public:
    explicit Puller(std::shared_ptr<PlayerItemVideoOutput> output) : output_(std::move(output)) {}
    ~Puller() override { link_.stop(); }

    void start() { link_.start(); }
    void outputMediaDataWillChange(const std::shared_ptr<PlayerItemVideoOutput>&) override { ++mediaDataChanges; }

    std::atomic<int> mediaDataChanges{0};
    std::atomic<int> pictures{0};

    struct Seen {
        media::Time time;
        media::PixelBufferRef buffer;
    };
    std::vector<Seen> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    // How often the picture times went back (the movie started again).
    int restarts() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (std::size_t i = 1; i < seen_.size(); ++i) n += seen_[i].time < seen_[i - 1].time;
        return n;
    }

private:
    void tick(media::Time outputTime) {
        const media::Time itemTime = output_->itemTimeForHostTime(outputTime);
        if (!output_->hasNewPixelBufferForItemTime(itemTime)) return;
        media::Time shown;
        auto buffer = output_->copyPixelBufferForItemTime(itemTime, &shown);
        if (!buffer) return;
        std::lock_guard lock(mutex_);
        seen_.push_back({shown, std::move(buffer)});
        ++pictures;
    }

    std::shared_ptr<PlayerItemVideoOutput> output_;
    std::mutex mutex_;
    std::vector<Seen> seen_;
    media::DisplayLink link_{[this](media::Time, media::Time outputTime) { tick(outputTime); }};
};

// Blue, green, red of the centre pixel.
std::array<int, 3> centre(const media::PixelBufferRef& buffer) {
    const uint8_t* p = buffer->baseAddress() + (buffer->height() / 2) * buffer->bytesPerRow() + buffer->width() / 2 * 4;
    return {p[0], p[1], p[2]};
}

void expectNear(std::array<int, 3> actual, std::array<int, 3> expected) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 6) << "channel " << i;
}

// Counts the notices `name` an item posts: its ends, or its failures.
class EndCounter {
public:
    explicit EndCounter(std::shared_ptr<PlayerItem> item, const char* name = PlayerItem::didPlayToEndTimeNotification)
        : item_(std::move(item)) {
        token_ = notify::NotificationCenter::defaultCenter().addObserver(
            name, nullptr, [this](const notify::Notification& n) {
                const auto* posted = std::any_cast<std::shared_ptr<PlayerItem>>(&n.object);
                if (posted && *posted == item_) ++ends;
            });
    }
    ~EndCounter() { notify::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::atomic<int> ends{0};

private:
    std::shared_ptr<PlayerItem> item_;
    notify::Token token_;
};

// A playing item with one pulled output.
struct Playback {
    explicit Playback(const std::string& url)
        : item(PlayerItem::create(url)),
          output(PlayerItemVideoOutput::create()),
          puller(std::make_shared<Puller>(output)),
          endCounter(std::make_unique<EndCounter>(item)) {
        item->addOutput(output);
        player = Player::create(item);
        player->play();
        puller->start();
    }
    std::shared_ptr<PlayerItem> item;
    std::shared_ptr<PlayerItemVideoOutput> output;
    std::shared_ptr<Puller> puller;
    std::unique_ptr<EndCounter> endCounter;
    std::unique_ptr<Player> player;
};

// One red movie for the whole suite (ffmpeg takes a while to start).
class PlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        suiteDir = new test::TempDir;
        made = test::makeMovie(suiteDir->path() + "/red.mp4",
                               {.width = 320, .height = 180, .seconds = 0.4, .colour = "0xFF0000"});
    }
    static void TearDownTestSuite() {
        delete suiteDir;
        suiteDir = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(made); }

    static inline test::TempDir* suiteDir = nullptr;
    static inline bool made = false;
    test::TempDir dir;
    const std::string moviePath = suiteDir->path() + "/red.mp4";
};

TEST_F(PlayerTest, TwoOutputsReadTheSameLocalMovieAndItLoopsOnEverySeekToZero) {
    auto item = PlayerItem::create("file://" + moviePath);
    auto first = PlayerItemVideoOutput::create();
    auto second = PlayerItemVideoOutput::create();
    item->addOutput(first);
    item->addOutput(second);
    auto firstPuller = std::make_shared<Puller>(first);
    auto secondPuller = std::make_shared<Puller>(second);
    auto queue = dispatch::Queue::createSerial("player.test.delegate");
    first->setDelegate(firstPuller, queue);
    first->requestNotificationOfMediaDataChangeWithAdvanceInterval(0.03);
    EndCounter endCounter(item);

    auto player = Player::create(item);
    player->play();
    firstPuller->start();
    secondPuller->start();
    ASSERT_TRUE(test::eventually([&] { return endCounter.ends == 1; }));
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
    EXPECT_NEAR(item->duration().seconds(), 0.4, 0.05);
    EXPECT_EQ(firstPuller->mediaDataChanges, 1);  // one request, one answer

    // 10 pictures in 0.4 s; a 60 Hz puller sees most of them, the last one surely.
    for (auto* puller : {firstPuller.get(), secondPuller.get()}) {
        const auto seen = puller->seen();
        ASSERT_GE(seen.size(), 5u);
        EXPECT_NEAR(seen.back().time.seconds(), 0.36, 0.001);
        EXPECT_EQ(seen.front().buffer->width(), 320);
        EXPECT_EQ(seen.front().buffer->height(), 180);
        EXPECT_EQ(seen.front().buffer->format(), media::PixelFormat::BGRA);
        expectNear(centre(seen.front().buffer), {0, 0, 255});
    }
    // At the end the playhead stays: nothing new and no second end.
    const int before = firstPuller->pictures;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(firstPuller->pictures, before);
    EXPECT_EQ(endCounter.ends, 1);

    // Looping as a background does it: pause, back to zero, play again.
    for (int pass = 2; pass <= 3; ++pass) {
        player->pause();
        std::promise<bool> sought;
        player->seekToTime(media::Time::zero(), [&](bool finished) { sought.set_value(finished); });
        ASSERT_TRUE(sought.get_future().get());
        player->play();
        ASSERT_TRUE(test::eventually([&] { return endCounter.ends == pass; }));
    }
    EXPECT_EQ(firstPuller->restarts(), 2);
    EXPECT_EQ(secondPuller->restarts(), 2);
}

TEST_F(PlayerTest, PlaysAMovieServedOverHttpOnLoopback) {
    test::LoopbackHttpServer server(200, test::readFile(moviePath));
    Playback playback(server.baseUrl() + "/clip.mp4");
    auto& [item, output, puller, endCounter, player] = playback;
    ASSERT_TRUE(test::eventually([&] { return endCounter->ends == 1; }));
    ASSERT_GE(puller->pictures, 5);
    expectNear(centre(puller->seen().back().buffer), {0, 0, 255});
    EXPECT_EQ(server.requests().front().target, "/clip.mp4");

    // A stream starts again on a fresh connection.
    std::promise<bool> sought;
    player->seekToTime(media::Time::zero(), [&](bool finished) { sought.set_value(finished); });
    ASSERT_TRUE(sought.get_future().get());
    ASSERT_TRUE(test::eventually([&] { return endCounter->ends == 2; }));
    EXPECT_EQ(puller->restarts(), 1);
    EXPECT_GE(server.requests().size(), 2u);
}

TEST_F(PlayerTest, ARemotePlaylistCannotReachALocalFile) {
    const std::string segment = dir.path() + "/segment.ts";
    ASSERT_TRUE(test::makeMovie(segment, {.seconds = 1.0, .colour = "0x00FF00"}));
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:1.0,\nfile://" + segment + "\n#EXT-X-ENDLIST\n";
    // The same segment is fine as a local movie of its own.
    {
        auto item = PlayerItem::create(segment);
        auto output = PlayerItemVideoOutput::create();
        item->addOutput(output);
        auto player = Player::create(item);
        player->play();
        ASSERT_TRUE(test::eventually([&] { return output->hasNewPixelBufferForItemTime(item->currentTime()); }));
    }
    test::LoopbackHttpServer server(200, playlist);
    log::Capture capture;
    Playback playback(server.baseUrl() + "/list.m3u8");
    auto& [item, output, puller, endCounter, player] = playback;
    ASSERT_TRUE(test::eventually([&] { return item->status() == PlayerItem::Status::failed; }));
    EXPECT_TRUE(server.waitForRequests(1));
    EXPECT_GE(capture.countContaining("not on whitelist"), 1u);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(puller->pictures, 0);
    EXPECT_EQ(endCounter->ends, 0);  // nothing shown, so nothing to loop
}

// A movie cut short with its index in front plays up to the cut on every
// pass; what is wrong with it is logged in the first pass only, also when a
// recording has begun meanwhile (its writer routes FFmpeg's lines as well).
TEST_F(PlayerTest, ADamagedMovieIsLoggedInItsFirstPassOnly) {
    const std::string whole = dir.path() + "/whole.mp4", cut = dir.path() + "/cut.mp4";
    ASSERT_TRUE(test::makeMovie(whole, {.seconds = 0.6, .moving = true}));
    const std::string bytes = test::readFile(whole);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() * 2 / 3);

    log::Capture lines;
    Playback playback(cut);
    std::vector<std::size_t> logged;  // lines of each pass
    for (int pass = 1; pass <= 3; ++pass) {
        ASSERT_TRUE(test::eventually([&] { return playback.endCounter->ends == pass; })) << "pass " << pass;
        logged.push_back(lines.lines().size());
        if (pass == 1) ASSERT_TRUE(AssetWriter::create(dir.path() + "/recording.mp4", FileType::mpeg4));
        lines.clear();
        playback.player->pause();
        std::promise<bool> sought;
        playback.player->seekToTime(media::Time::zero(), [&](bool finished) { sought.set_value(finished); });
        ASSERT_TRUE(sought.get_future().get());
        playback.player->play();
    }
    EXPECT_GT(logged[0], 0u) << "the damage is not logged at all";
    EXPECT_EQ(logged[1], 0u);
    EXPECT_EQ(logged[2], 0u);
    EXPECT_EQ(playback.item->status(), PlayerItem::Status::readyToPlay);
    EXPECT_GE(playback.puller->restarts(), 2) << "it no longer plays up to the cut";
}

// Whatever keeps an item from playing fails it once, with the notice and a
// reason that tells a source out of reach from one that gives no picture.
TEST(Player, UnplayableItemsFailOnceAndSayWhy) {
    test::TempDir dir;
    const std::string garbage = dir.path() + "/garbage.mp4";
    std::ofstream(garbage) << std::string(4096, 'x');
    const std::string sound = dir.path() + "/sound.m4a";
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", "-c:a", "aac", sound}));
    // Its index behind the pictures, served by a server that sends the whole
    // file whatever range is asked: the pictures cannot be reached.
    const std::string late = dir.path() + "/late-index.mov";
    ASSERT_TRUE(test::makeMovie(late, {.width = 640, .height = 360, .seconds = 2, .moving = true}));
    test::LoopbackHttpServer noRanges(200, test::readFile(late));
    int closedPort = 0;
    close(test::listenOnLoopback(closedPort));
    using Failure = PlayerItem::Failure;
    const struct {
        std::string url;
        Failure failure;
    } cases[] = {
        {"pipe:0", Failure::unreachable},
        {"file://" + garbage, Failure::noVideo},
        {dir.path() + "/missing.mp4", Failure::unreachable},
        {sound, Failure::noVideo},
        {"http://127.0.0.1:" + std::to_string(closedPort) + "/clip.mp4", Failure::unreachable},
        {noRanges.baseUrl() + "/late-index.mov", Failure::noVideo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto item = PlayerItem::create(c.url);
        auto output = PlayerItemVideoOutput::create();
        item->addOutput(output);
        EndCounter failures(item, PlayerItem::failedToPlayNotification);
        auto player = Player::create(item);
        player->play();
        ASSERT_TRUE(test::eventually([&] { return failures.ends > 0; }));
        EXPECT_EQ(item->status(), PlayerItem::Status::failed);
        EXPECT_EQ(item->failure(), c.failure) << item->error();
        EXPECT_FALSE(item->error().empty());
        EXPECT_EQ(output->copyPixelBufferForItemTime(item->currentTime()), nullptr);
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(failures.ends, 1);
    }
}

// However late the pictures come, an item keeps the newest few: the one due
// now and those ahead of it.
TEST(PlayerItem, KeepsTheNewestPicturesHoweverLateTheyCome) {
    auto pool = media::PixelBufferPool::create({16, 16});
    const auto picture = [&](double seconds) {
        MovieFrame frame;
        frame.pixelBuffer = pool->createPixelBuffer();
        frame.itemTime = media::Time::make(static_cast<int64_t>(seconds * 1e6), 1'000'000);
        frame.duration = media::Time::make(33'333, 1'000'000);
        return frame;
    };
    // The sound leads far ahead: every picture is late when it comes.
    auto late = PlayerItem::create("/movie.mp4");
    late->setSoundLeads(true);
    late->resetTimeline(media::Time::make(100, 1));
    late->setRate(1);
    for (int i = 0; i < 300; ++i) {
        late->pushPicture(picture(i / 30.0));
        ASSERT_EQ(late->pictureCount(), 1u) << "picture " << i;
    }
    media::Time shown;
    auto output = PlayerItemVideoOutput::create();
    late->addOutput(output);
    EXPECT_NE(output->copyPixelBufferForItemTime(late->currentTime(), &shown), nullptr);
    EXPECT_NEAR(shown.seconds(), 299 / 30.0, 1e-3);
    // Paused before all of them: the newest ones wait.
    auto early = PlayerItem::create("/movie.mp4");
    for (int i = 1; i <= 300; ++i) early->pushPicture(picture(i / 30.0));
    EXPECT_EQ(early->pictureCount(), PlayerItem::kPicturesKept);
    EXPECT_NEAR(early->lastPictureEnd().seconds(), 301 / 30.0, 1e-3);
    EXPECT_EQ(pool->outstandingCount(), 1 + PlayerItem::kPicturesKept);
}

// A picture that comes late holds the playhead back while the movie plays
// without its sound, so no picture is left out; while the sound leads the
// playhead keeps the sound's pace and the player leaves out the pictures
// whose time has passed.
TEST_F(PlayerTest, LatePicturesHoldThePlayheadBackOnlyWithoutTheSound) {
    const std::string movie = dir.path() + "/moving.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.width = 320, .height = 180, .seconds = 4, .rate = 25, .moving = true}));
    for (const bool soundLeads : {false, true}) {
        SCOPED_TRACE(soundLeads ? "sound leads" : "no sound");
        Playback playback(movie);
        auto& [item, output, puller, endCounter, player] = playback;
        item->setSoundLeads(soundLeads);
        ASSERT_TRUE(test::eventually([&] { return puller->pictures > 0; }));
        // The playhead two seconds on, as if the pictures had fallen that far behind.
        item->resetTimeline(media::Time::make(2'500'000, 1'000'000));
        const auto jumped = puller->seen().size();
        if (soundLeads) {
            // The pictures catch up with the sound; the sound never waits.
            ASSERT_TRUE(test::eventually([&] {
                const auto seen = puller->seen();
                return seen.size() > jumped && seen.back().time.seconds() >= 2.5;
            }));
            EXPECT_GE(item->currentTime().seconds(), 2.5);
        } else {
            // The next picture is the one after those shown, and the playhead
            // went back to it.
            ASSERT_TRUE(test::eventually([&] { return puller->seen().size() > jumped; }));
            EXPECT_LT(puller->seen()[jumped].time.seconds(), 1.0) << "pictures were left out";
            EXPECT_LT(item->currentTime().seconds(), 1.5) << "the playhead did not wait for the pictures";
        }
    }
}

// The position bar's seek: the picture at the time asked, paused or playing,
// and the movie plays on from there.
TEST_F(PlayerTest, SeeksToThePictureAtAnyTime) {
    const std::string movie = dir.path() + "/moving.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.width = 320, .height = 180, .seconds = 3, .rate = 25, .moving = true}));
    Playback playback(movie);
    auto& [item, output, puller, endCounter, player] = playback;
    ASSERT_TRUE(test::eventually([&] { return puller->pictures > 0; }));
    player->pause();
    // An output of the test's own: the puller takes what comes on its own.
    auto look = PlayerItemVideoOutput::create();
    item->addOutput(look);
    for (const double at : {1.52, 0.4, 2.96}) {
        SCOPED_TRACE(at);
        std::promise<bool> sought;
        player->seekToTime(media::Time::make(static_cast<int64_t>(at * 1e6), 1'000'000),
                           [&](bool finished) { sought.set_value(finished); });
        ASSERT_TRUE(sought.get_future().get());
        EXPECT_NEAR(item->currentTime().seconds(), at, 1e-6);
        media::Time shown;
        ASSERT_TRUE(test::eventually([&] { return look->copyPixelBufferForItemTime(item->currentTime(), &shown) != nullptr; }));
        EXPECT_NEAR(shown.seconds(), at, 0.041);
        EXPECT_LE(shown.seconds(), at);
    }
    // From 2.96 s the movie plays to its end at once.
    player->play();
    ASSERT_TRUE(test::eventually([&] { return endCounter->ends == 1; }));
    EXPECT_EQ(item->status(), PlayerItem::Status::readyToPlay);
}

TEST(Player, ASilentServerDoesNotHoldUpReplacingTheItemOrTheEnd) {
    // Accepts connections in the kernel and never answers.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/clip.mp4";

    auto done = std::async(std::launch::async, [&] {
        auto player = Player::create(PlayerItem::create(url));
        player->play();
        std::this_thread::sleep_for(100ms);
        player->replaceCurrentItemWithPlayerItem(nullptr);
        EXPECT_EQ(player->currentItem(), nullptr);
        player->replaceCurrentItemWithPlayerItem(PlayerItem::create(url));
        std::this_thread::sleep_for(100ms);
    });  // the player goes at the end of the task
    EXPECT_EQ(done.wait_for(5s), std::future_status::ready);
    close(fd);
}

}  // namespace
}  // namespace velorin::avfoundation
