// SPDX-License-Identifier: GPL-3.0-or-later
// The online photo search model against a loopback photo service: what it
// asks, how replies land in the list and in `quering`, replies of an older
// search, and downloads into the background folder.
#include <QSignalSpy>

#include <filesystem>
#include <regex>

#include "platform/log/Log.h"
#include "tests/ui/online/OnlineFixture.h"
#include "ui/pickers/models/WebBackgroundViewModel.h"

using namespace velorin;
using velorin::testing::waitUntil;
using velorin::ui::WebBackgroundViewModel;

namespace {

// Follows WebBackgroundViewModel from a chosen category or typed text, through the request and its
// reply, to the photo list, and from a clicked photo to a file and a post. A plain search()
// appends to bgItems(), while choosing a category or a text empties the list and goes back to page
// 1. quering() is true while a page is awaited, and already before the first search, so most tests
// wait for it to fall. The model gets its host and key from a replaceable service source. The
// download tests build on the search fixture and begin with three photos listed.
const std::string kSearchPath = "/search/photos";

// Serves as the expected request target and also as a route: given with its query, a route answers
// that one search, so two searches can get different replies.
std::string target(const std::string& query, int page) {
    return kSearchPath + "?" + ui::photoSearchQuery(query, page);
}

class PhotoSearchModelTest : public velorin::testing::OnlineFixture {
protected:
    // A function instead of a fixed value, so a test can swap the service between two searches.
    PhotoSearchModelTest() { model.setServiceSource([this] { return service(); }); }

    // Runs the model's search until its reply is handled.
    void searchToEnd() {
        // quering() has to be true when search() returns, or the wait below would end before the
        // reply is in.
        model.search();
        ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
    }

    // As a member of the derived class it is destroyed before the server and the main queue in the
    // base, so it never outlives what it talks to.
    WebBackgroundViewModel model;
};

TEST_F(PhotoSearchModelTest, StartsWithSevenCategoriesAndAsksOfficeBackgroundsFirst) {
    const auto& categories = model.categoryItems();
    ASSERT_EQ(categories.size(), 7u);
    const char* labels[] = {"Zoom", "office", "beach", "outdoor", "nature", "art", "abstract"};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(categories[i]->category, labels[i]);
        EXPECT_EQ(categories[i]->selected(), i == 0) << labels[i];
    }
    EXPECT_EQ(categories[3]->searchKey, "wallpaper");
    EXPECT_EQ(categories[6]->thumbnailUrl, "ic_bg_abstract");
    // The model already counts as waiting although it has asked nothing; the empty request list
    // below, after 100 ms, shows that building it sends no search.
    EXPECT_TRUE(model.quering());
    EXPECT_EQ(model.searchKey, "office background");
    EXPECT_EQ(model.searchPage, 1);
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(server.requests().empty());

    server.answer(kSearchPath, {200, photos(30)});
    QSignalSpy changed(&model, &WebBackgroundViewModel::changed);
    searchToEnd();
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/search/photos?query=office%20background&page=1&per_page=30");
    // The line end is part of the text searched for, so a longer value that merely begins the same
    // way does not match. One is added behind the headers so that the last line can match as well.
    for (const std::string& header : std::vector<std::string>{"Content-Type: application/json\r\n", "Accept: application/json\r\n",
          "Authorization: Client-ID " + velorin::testing::kTestAccessKey + "\r\n"})
        EXPECT_NE((request.headers + "\r\n").find(header), std::string::npos) << header;
    ASSERT_EQ(model.bgItems().size(), 30u);
    const auto& first = model.bgItems()[0];
    EXPECT_EQ(first->thumbnailUrl, server.url("/thumb/0"));
    EXPECT_EQ(first->url, server.url("/raw/0"));
    EXPECT_EQ(first->user->userName, "user0");
    EXPECT_EQ(first->user->html, server.url("/people/0"));
    EXPECT_EQ(first->user->headUrl, server.url("/head/0"));
    EXPECT_EQ(model.bgItems()[29]->user->userName, "user29");

    // A listed photo's change reaches the model's change notice.
    const int before = changed.count();
    first->setProgress(5);
    model.categoryItems()[2]->setHover(true);
    // One notice for the photo's progress and one for the category's hover: items in both lists
    // pass their changes on to the model.
    EXPECT_EQ(changed.count(), before + 2);

    // A further page is appended; the caller set the page.
    model.searchPage = 2;
    // These photos are numbered 30 to 59, so "user59" at index 59 shows that the second page was
    // put behind the first and that nothing was replaced.
    server.answer(kSearchPath, {200, photos(30, 30)});
    searchToEnd();
    EXPECT_EQ(server.requests().back().target, target("office background", 2));
    ASSERT_EQ(model.bgItems().size(), 60u);
    EXPECT_EQ(model.bgItems()[59]->user->userName, "user59");
}

TEST_F(PhotoSearchModelTest, ACategoryOrATextStartsAFreshFirstPage) {
    server.answer(kSearchPath, {200, photos(3)});
    searchToEnd();
    // A page other than 1 is left behind on purpose, so "page=1" in the next request proves the
    // reset.
    model.searchPage = 4;

    // The selected category again: emptied, page 1, searched again.
    const auto zoom = model.categoryItems()[0];
    model.selectCategory(zoom);
    // Empty as soon as the call returns, before any reply, so old photos are not shown under a new
    // search.
    EXPECT_TRUE(model.bgItems().empty());
    EXPECT_TRUE(model.quering());
    ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
    // The selected category asks for "zoom background", although the model's very first search was
    // for "office background". Choosing it again is therefore a real search and not a repeat to be
    // skipped.
    EXPECT_EQ(server.requests().back().target, target("zoom background", 1));
    EXPECT_EQ(model.bgItems().size(), 3u);
    EXPECT_TRUE(zoom->selected());

    const auto art = model.categoryItems()[5];
    model.selectCategory(art);
    ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
    EXPECT_TRUE(art->selected());
    EXPECT_FALSE(zoom->selected());
    EXPECT_EQ(server.requests().back().target, target("art background", 1));

    // Typed text is sent as it stands: no " background" is added, as happens for the categories,
    // and the spaces around "x" stay as %20. An empty string is still a search, unlike the absent
    // text further down.
    const struct {
        QString typed;
        std::string query;
    } texts[] = {{"a b", "query=a%20b"}, {"rock&roll", "query=rock%26roll"}, {"1+1", "query=1%2B1"},
                 {QString::fromUtf8("café"), "query=caf%C3%A9"}, {" x ", "query=%20x%20"}, {"", "query="}};
    for (const auto& t : texts) {
        model.searchPage = 3;
        model.searchText(t.typed);
        EXPECT_TRUE(model.bgItems().empty());
        ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
        EXPECT_EQ(server.requests().back().target, kSearchPath + "?" + t.query + "&page=1&per_page=30");
        // A typed search belongs to no category, so the selection is cleared.
        for (const auto& category : model.categoryItems()) EXPECT_FALSE(category->selected());
    }

    // No text: nothing happens.
    const auto asked = server.requests().size();
    model.searchText(std::nullopt);
    // The three photos of the last search are still listed: an absent text does not even empty the
    // list.
    EXPECT_EQ(model.bgItems().size(), 3u);
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(server.requests().size(), asked);
}

TEST_F(PhotoSearchModelTest, TheReplyOfAReplacedSearchIsDropped) {
    // A slow "beach" reply arrives after "nature" has answered.
    auto slow = velorin::test::LoopbackRouteServer::Answer{200, photos(30, 0, "beach")};
    slow.delay = std::chrono::milliseconds(600);
    server.answer(target("beach background", 1), slow);
    server.answer(target("nature background", 1), {200, photos(5, 0, "nature")});
    model.selectCategory(model.categoryItems()[2]);
    // The "beach" request must have reached the server before it is replaced; otherwise no older
    // reply would exist and the test would prove nothing.
    ASSERT_TRUE(server.waitForRequests(1));
    model.selectCategory(model.categoryItems()[4]);
    ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
    // Two answers means the slow one has gone out too. The wait after it gives the model time to
    // receive it and do the wrong thing.
    ASSERT_TRUE(waitUntil([&] { return server.answered() == 2; }, 10000));
    waitUntil([] { return false; }, 200);
    ASSERT_EQ(model.bgItems().size(), 5u);
    // `rfind` with position 0 tests for a prefix. A "beach" name here would mean that the late
    // reply had been mixed in or had replaced the list.
    for (const auto& photo : model.bgItems()) EXPECT_EQ(photo->user->userName->rfind("nature", 0), 0u);

    // A slow reply of an older search leaves a running newer search running.
    server.answer(target("art background", 1), slow);
    server.answer(target("abstract background", 1), slow);
    model.selectCategory(model.categoryItems()[5]);
    ASSERT_TRUE(server.waitForRequests(3));
    // "art" answers after 600 ms and "abstract" after 1500, which leaves roughly 900 ms in which
    // the older reply is in and the newer one is still awaited.
    slow.delay = std::chrono::milliseconds(1500);
    server.answer(target("abstract background", 1), slow);
    model.selectCategory(model.categoryItems()[6]);
    // The third answer is the one for "art", after "beach" and "nature".
    ASSERT_TRUE(waitUntil([&] { return server.answered() == 3; }, 10000));
    waitUntil([] { return false; }, 100);
    // Dropping an old reply must leave the flag alone too; clearing it would report the newer
    // search as done while its list is still empty.
    EXPECT_TRUE(model.quering());
    EXPECT_TRUE(model.bgItems().empty());
    ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
    EXPECT_EQ(model.bgItems().size(), 30u);
}

// Shows in the model what `finished` means in a reply: a 401 or a body that does not parse ends
// the waiting, while a top-level array leaves quering() true. The next case can still start,
// because choosing a category begins a fresh search whatever the last one left behind.
TEST_F(PhotoSearchModelTest, RepliesThatEndTheSearchAndThoseThatLeaveItRunning) {
    const struct {
        const char* name;
        velorin::test::LoopbackRouteServer::Answer answer;
        bool ends;
        const char* printed;
    } cases[] = {
        {"401 with a JSON error", {401, R"({"errors": ["OAuth error: The access token is invalid"]})"}, true,
         "statusCode should be 200, but is 401"},
        {"not JSON", {200, "<html>busy</html>", "text/html"}, true, "catch let error"},
        {"a top-level array", {200, R"([{"urls": {"thumb": "x"}}])"}, false, nullptr},
        {"no urls in one, no links in another",
         {200, R"({"results": [{"user": {"username": "a"}}, {"urls": {"thumb": "t"}, "user": {"username": "b"}}]})"},
         true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        server.answer(kSearchPath, c.answer);
        const auto before = server.answered();
        model.selectCategory(model.categoryItems()[1]);
        // Where the search ends, this waits for the answer and for quering() to fall. For the
        // array quering() never falls, so the answer alone has to do; asking for both would run
        // into the time-out.
        ASSERT_TRUE(waitUntil([&] { return server.answered() > before && !(c.ends && model.quering()); }, 10000));
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(model.quering(), !c.ends);
        if (c.printed) { EXPECT_EQ(capture.count(c.printed), 1u); }
        if (std::string(c.name).rfind("no urls", 0) == 0) {
            // The entry without "urls" is dropped and the other is kept. Its name is empty because
            // the user has no "links", although "username" is given.
            ASSERT_EQ(model.bgItems().size(), 1u);
            EXPECT_FALSE(model.bgItems()[0]->user->userName);
        } else {
            EXPECT_TRUE(model.bgItems().empty());
        }
    }
}

TEST_F(PhotoSearchModelTest, AfterATransportFailureNoPageEndsUntilASearchCompletes) {
    model.setServiceSource([] { return ui::PhotoService{"http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()),
                                                        velorin::testing::kTestAccessKey}; });
    model.selectCategory(model.categoryItems()[3]);
    // There is no event to wait for: the failed connection leaves quering() true, so a fixed time
    // is allowed for the failure to arrive.
    waitUntil([] { return false; }, 500);
    EXPECT_TRUE(model.quering());
    model.setServiceSource([this] { return service(); });
    server.answer(kSearchPath, {200, photos(2)});
    // Choosing the same category again is enough to recover, and the new search already uses the
    // source just set.
    model.selectCategory(model.categoryItems()[3]);
    ASSERT_TRUE(waitUntil([&] { return !model.quering(); }, 10000));
    EXPECT_EQ(model.bgItems().size(), 2u);
}

// Each search fails in a different way: a 401, a refused connection, an address the key may not go
// to, and an empty key. Each is a place where a log line might carry the request, and so the key,
// along with it.
TEST_F(PhotoSearchModelTest, TheAccessKeyIsInNoLogLineAndGoesToNoOtherHost) {
    log::Capture capture;
    server.answer(kSearchPath, {401, R"({"errors": ["OAuth error: The access token is invalid"]})"});
    searchToEnd();
    model.setServiceSource([] { return ui::PhotoService{"http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()),
                                                        velorin::testing::kTestAccessKey}; });
    model.search();
    // Plain http to another host is never asked; the defaults' URL is named, the key never.
    model.setServiceSource([] { return ui::PhotoService{"http://photos.example.test", velorin::testing::kTestAccessKey}; });
    model.search();
    model.setServiceSource([] { return ui::PhotoService{"https://photos.example.test", ""}; });
    model.search();
    // The result is not checked here because the counts below do that. The empty key is tried
    // last, so its line is the one to wait for.
    waitUntil([&] { return capture.countContaining("no access key") > 0; }, 5000);
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(capture.countContaining("not http://photos.example.test"), 1u);
    EXPECT_EQ(capture.countContaining("no access key"), 1u);
    // Shows that the capture did take lines, so the zero counts below do not come from an empty
    // log.
    EXPECT_GE(capture.lines().size(), 3u);
    EXPECT_EQ(capture.countContaining(velorin::testing::kTestAccessKey), 0u);
    // The first 12 characters are looked for too, so a shortened key in a log line is found as
    // well.
    EXPECT_EQ(capture.countContaining(velorin::testing::kTestAccessKey.substr(0, 12)), 0u);
    // The one request is the first search, the one answered with 401; none of the later three
    // reached this server.
    EXPECT_EQ(server.requests().size(), 1u);
}

// The search runs in the constructor, so each test body finds photos 0 to 2 listed and the search
// over. Their "raw" addresses have no route yet; a test sets the one it needs.
class PhotoDownloadTest : public PhotoSearchModelTest {
protected:
    PhotoDownloadTest() {
        server.answer(kSearchPath, {200, photos(3)});
        searchToEnd();
    }

    // Eight pieces with 40 ms between them stretch the transfer to about 300 ms, so a test can
    // click again or drop the model while it runs. With `sendLength` false the client is not told
    // how long the picture is.
    velorin::test::LoopbackRouteServer::Answer slowPicture(bool sendLength = true) const {
        velorin::test::LoopbackRouteServer::Answer a{200, jpeg, "image/jpeg"};
        a.pieces = 8;
        a.pause = std::chrono::milliseconds(40);
        a.sendLength = sendLength;
        return a;
    }
};

TEST_F(PhotoDownloadTest, AClickedPhotoBecomesANewLocalBackgroundOnce) {
    server.answer("/raw/0", slowPicture());
    const auto photo = model.bgItems()[0];
    std::vector<double> progress;
    QObject::connect(photo.get(), &ui::OnlineBackgroundItem::progressChanged,
                     [&] { progress.push_back(photo->progress()); });
    model.download(photo);
    // Set within the call itself, which is what lets the second click on the next line be ignored.
    // The server's count of 1 further down confirms that it sent no request.
    EXPECT_TRUE(photo->downloading);
    model.download(photo);  // while it runs: nothing more
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 10000));
    // Already reset when the post is seen, so the photo can be clicked again from then on.
    EXPECT_FALSE(photo->downloading);
    EXPECT_EQ(photo->progress(), 0);
    EXPECT_EQ(server.count("/raw/0"), 1u);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_GT(*std::max_element(progress.begin(), progress.end()), 0);
    EXPECT_LE(*std::max_element(progress.begin(), progress.end()), 100);
    // The last value is left out because it is the return to 0 after the end: a run such as 12,
    // 50, 100, 0 is sorted up to that point. The size check above keeps `end() - 1` valid.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
    EXPECT_EQ(progress.back(), 0);

    const auto& item = *posted[0];
    ASSERT_TRUE(item.url);
    // A local background has no separate preview; both fields name the downloaded file.
    EXPECT_EQ(item.thumbnailUrl, item.url);
    EXPECT_TRUE(item.local);
    EXPECT_EQ(item.type, BackgroundType::image);
    EXPECT_TRUE(item.title.empty());
    const std::filesystem::path file(*item.url);
    EXPECT_EQ(file.parent_path().string(), AppFolders::backgroundFolder());
    // A new identifier in upper-case hexadecimal names each file, so downloading the same photo
    // twice gives two files, as the second download below shows.
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.jpeg")))
        << file;
    EXPECT_TRUE(imaging::readImageFile(file.string()));
    // The finished picture is the folder's one file, so nothing temporary remains once the post is
    // out.
    EXPECT_EQ(backgroundFiles(), std::vector<std::string>{file.string()});

    // Again after the end: a second file and a second post.
    model.download(photo);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 2; }, 10000));
    EXPECT_NE(*posted[1]->url, *item.url);
    EXPECT_EQ(backgroundFiles().size(), 2u);
    EXPECT_EQ(server.count("/raw/0"), 2u);

    // No address: nothing.
    photo->url.reset();
    // With the address gone the click is ignored, and `downloading` is not left standing at true,
    // which would block later clicks.
    model.download(photo);
    EXPECT_FALSE(photo->downloading);
}

// Status and content both have to be right. The first case is a real picture refused for its 404;
// the third has status 200 and an image type but holds words, so the declared type is not
// believed.
TEST_F(PhotoDownloadTest, WhatIsNoPictureLeavesNoFileAndPostsNothing) {
    const struct {
        const char* name;
        std::string url;
        velorin::test::LoopbackRouteServer::Answer answer;
    } cases[] = {
        {"404 with a picture for a body", server.url("/raw/0"), {404, jpeg, "image/jpeg"}},
        {"an error page", server.url("/raw/0"), {500, "<html>error</html>", "text/html"}},
        {"200 but no picture", server.url("/raw/0"), {200, "plain words, not a picture", "image/jpeg"}},
        {"a closed port", "http://127.0.0.1:" + std::to_string(test::closedLoopbackPort()) + "/raw/0", {}},
        {"no http address", "file:///etc/hostname", {}},
    };
    // The same photo serves every case, so each failure must also leave it ready for another
    // click.
    const auto photo = model.bgItems()[0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/raw/0", c.answer);
        photo->url = c.url;
        model.download(photo);
        // Holds at once if the address was turned down without a start, and otherwise when the
        // failed transfer ends.
        ASSERT_TRUE(waitUntil([&] { return !photo->downloading; }, 10000));
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(photo->progress(), 0);
        EXPECT_TRUE(posted.empty());
        EXPECT_TRUE(backgroundFiles().empty());
        std::size_t hidden = 0;
        // Counts whatever is in the folder, also entries that are not regular files, which
        // backgroundFiles() passes over.
        for (const auto& entry : std::filesystem::directory_iterator(AppFolders::backgroundFolder())) {
            (void)entry;
            ++hidden;
        }
        EXPECT_EQ(hidden, 0u);
    }
}

TEST_F(PhotoDownloadTest, WithNoSizeGivenTheBarStaysEmpty) {
    server.answer("/raw/1", slowPicture(false));
    const auto photo = model.bgItems()[1];
    std::vector<double> progress;
    QObject::connect(photo.get(), &ui::OnlineBackgroundItem::progressChanged,
                     [&] { progress.push_back(photo->progress()); });
    model.download(photo);
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 10000));
    // Without a total there is no share to work out, so a report, if one comes, must be 0. No
    // reports at all would pass too; what counts is that the bar shows no invented figure.
    for (double p : progress) EXPECT_EQ(p, 0);
    // The picture must decode, so the end of the data was recognised although no length was
    // announced.
    EXPECT_TRUE(imaging::readImageFile(*posted[0]->url));
}

TEST_F(PhotoDownloadTest, ADownloadOutlivesTheModelAndStillPosts) {
    server.answer("/raw/2", slowPicture());
    {
        WebBackgroundViewModel gone;
        // Made by hand and held by nothing in the test after the block. Model and photo are both
        // let go while the pieces are still arriving, so the running download must keep alive
        // whatever it needs to write the file and post it.
        auto photo = std::make_shared<ui::OnlineBackgroundItem>();
        photo->url = server.url("/raw/2");
        gone.download(photo);
    }
    ASSERT_TRUE(waitUntil([&] { return posted.size() == 1; }, 10000));
    EXPECT_EQ(backgroundFiles().size(), 1u);
}

}  // namespace
