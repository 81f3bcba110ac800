// SPDX-License-Identifier: GPL-3.0-or-later
// The online-video and web-page models: how a typed address is normalised,
// accepted or refused, and what each posts.
#include <QSignalSpy>

#include "tests/ui/online/OnlineFixture.h"
#include "ui/pickers/models/OnlineVideoViewModel.h"
#include "ui/pickers/models/WebBrowserBackgroundViewModel.h"

using namespace velorin;

namespace {

using AddressEntryTest = velorin::testing::OnlineFixture;

struct Case {
    const char* name;
    QString typed;
    // The expected result of add(), which also tells whether an item must be posted.
    bool accepted;
    QString shown;  // the field after the press
};

// The rows pin down the order of the rules. The www and http prefixes are matched in lower case
// only, and "http" alone is enough. A blank before www is trimmed away, yet that press is still
// refused. Blanks, tabs and no-break spaces are trimmed, but a line break stays.
const Case kCases[] = {
    {"empty", "", false, ""},
    {"www host", "www.example.com", true, "https://www.example.com"},
    {"http with blanks and tabs", " \t http://example.com/v.mp4\t \u00a0", true, "http://example.com/v.mp4"},
    {"bare host", "  example.com ", false, "example.com"},
    {"capitals", "HTTP://EXAMPLE.COM", false, "HTTP://EXAMPLE.COM"},
    {"capital www", "WWW.example.com", false, "WWW.example.com"},
    {"blank before www", " www.example.com", false, "www.example.com"},
    {"http alone", "http", true, "http"},
    {"line break kept", "http://example.com/a\n", true, "http://example.com/a\n"},
};

// The two models name their address differently, so reading and writing it are passed in as
// functions. One model goes through all the cases, which is why posted is compared with its size
// before each press.
template <class Model>
void runCases(Model& model, const std::function<QString()>& address, const std::function<void(const QString&)>& type,
              const std::vector<BackgroundItemRef>& posted, BackgroundType expected) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        type(c.typed);
        const auto before = posted.size();
        EXPECT_EQ(model.add(), c.accepted);
        EXPECT_EQ(address(), c.shown);
        velorin::testing::waitUntil([&] { return posted.size() > before; }, c.accepted ? 2000 : 50);
        ASSERT_EQ(posted.size(), before + (c.accepted ? 1 : 0));
        // A refused address has posted nothing, so there is no item of its own to look at.
        if (!c.accepted) continue;
        const auto& item = *posted.back();
        EXPECT_EQ(item.type, expected);
        EXPECT_EQ(item.url, c.shown.toStdString());
        EXPECT_FALSE(item.local);
        EXPECT_FALSE(item.thumbnailUrl);
        EXPECT_TRUE(item.title.empty());
        EXPECT_EQ(item.windowID, 0u);
    }
}

TEST_F(AddressEntryTest, TheOnlineVideoModelPostsVideos) {
    ui::OnlineVideoViewModel model;
    runCases(model, [&] { return model.videoUrl(); }, [&](const QString& t) { model.setVideoUrl(t); }, posted,
             BackgroundType::video);
}

TEST_F(AddressEntryTest, TheWebPageModelPostsWebPages) {
    ui::WebBrowserBackgroundViewModel model;
    runCases(model, [&] { return model.webUrl(); }, [&](const QString& t) { model.setWebUrl(t); }, posted,
             BackgroundType::webbrowser);
}

TEST_F(AddressEntryTest, ABlankBeforeWwwIsAcceptedOnTheSecondPress) {
    ui::WebBrowserBackgroundViewModel model;
    QSignalSpy shown(&model, &ui::WebBrowserBackgroundViewModel::webUrlChanged);
    model.setWebUrl(" www.example.com");
    EXPECT_FALSE(model.add());
    EXPECT_TRUE(model.add());
    EXPECT_EQ(model.webUrl(), "https://www.example.com");
    // At least three changes are signalled: the text being set, the trimming and the added scheme.
    EXPECT_GE(shown.count(), 3);
    ASSERT_TRUE(velorin::testing::waitUntil([&] { return posted.size() == 1; }));
}

}  // namespace
