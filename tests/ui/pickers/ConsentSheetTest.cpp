// SPDX-License-Identifier: GPL-3.0-or-later
// The consent sheet through the route the controller opens: bound to the
// request it was opened for, a refusal that sends nothing and frees the
// registry for the next phone, and a phone's name shown as plain text.
#include <gtest/gtest.h>

#include <QLabel>

#include "tests/ui/pickers/PickerFixture.h"
#include "ui/base/Resources.h"
#include "ui/pickers/RequireConnectView.h"

namespace velorin::testing {
namespace {

using ui::RequireConnectView;

// Phones are played by UDP sockets on loopback addresses: a test sends a request as a phone,
// clicks the sheet that opens, then reads what each phone received. Sheets open and close as the
// event loop turns, so each step waits for the sheet count before it touches a view.
class ConsentSheetTest : public PickerFixture {
protected:
    // Hidden and destroyed windows are left out, so an empty result means that no sheet is
    // showing. Fetch the list again after each change, as the pointers don't outlive their
    // windows.
    std::vector<RequireConnectView*> sheets() { return openViews<RequireConnectView>("requireconnectview"); }
    // The name goes into the JSON unescaped, so one with a double quote or a backslash would break
    // the message.
    void ask(PhoneUdp& from, const std::string& name, const std::string& ip) {
        sendToComputer(from, R"({"deviceName": ")" + name + R"(", "IPv4": ")" + ip + R"("})");
    }
    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center()); }
    static constexpr const char* kConsent = "cebpjnxq-hqunch-ctqyb-zcesrd::9";
};

TEST_F(ConsentSheetTest, ASecondRequestClosesTheFirstSheetWhichAdmitsNothing) {
    auto ben = phoneOn("127.0.0.3", phone->port());
    ask(*phone, "Anna's phone", "127.0.0.2");
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    // Guarded, because the replaced sheet may be deleted as well as hidden; the check after the
    // replacement accepts either.
    QPointer<RequireConnectView> first = sheets().front();
    EXPECT_EQ(first->deviceIp(), "127.0.0.2");
    EXPECT_EQ(first->size(), QSize(320, 180));
    EXPECT_EQ(first->window()->windowTitle(), ui::Resources::text("RequireConnectView"));

    // The registry holds other phones back while one waits; a request that
    // reaches the controller all the same replaces the first.
    model->askToConnect(std::make_shared<Device>("Ben's phone", "127.0.0.3", std::nullopt, 0.0, ConnectWay::wifi, true));
    // The count is already 1 before the replacement, so only a different pointer shows that the
    // new sheet has come.
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1 && sheets().front() != first.data(); }));
    EXPECT_TRUE(!first || !first->isVisible());
    auto* second = sheets().front();
    EXPECT_TRUE(second->description()->text().contains(QStringLiteral("Ben's phone")));
    click(second->agreeButton());
    auto consent = receiveWhileRunning(*ben, 2s);
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text, kConsent);
    // Covers the replacement too: a datagram sent to the first phone when its sheet closed would
    // still be waiting here.
    EXPECT_FALSE(receiveWhileRunning(*phone, 300ms));
    EXPECT_TRUE(waitUntil([&] { return sheets().empty(); }));
}

TEST_F(ConsentSheetTest, RefusingOrClosingSendsNothingAndTheNextPhoneAsksAtOnce) {
    auto ben = phoneOn("127.0.0.3", phone->port());
    auto cleo = phoneOn("127.0.0.4", phone->port());
    ask(*phone, "Anna's phone", "127.0.0.2");
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    click(sheets().front()->refuseButton());
    ASSERT_TRUE(waitUntil([&] { return sheets().empty(); }));
    EXPECT_FALSE(receiveWhileRunning(*phone, 300ms));
    // A request left pending would hold back the next phone.
    EXPECT_FALSE(model->pendingRequest());

    ask(*ben, "Ben's phone", "127.0.0.3");
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }, 1000));
    EXPECT_EQ(sheets().front()->deviceName(), "Ben's phone");
    // Closed by the window's own close button.
    sheets().front()->window()->close();
    ASSERT_TRUE(waitUntil([&] { return sheets().empty(); }));
    EXPECT_FALSE(receiveWhileRunning(*ben, 300ms));

    ask(*cleo, "Cleo's phone", "127.0.0.4");
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }, 1000));
    click(sheets().front()->agreeButton());
    auto consent = receiveWhileRunning(*cleo, 2s);
    ASSERT_TRUE(consent);
    EXPECT_EQ(consent->text, kConsent);
}

TEST_F(ConsentSheetTest, NamesArePlainTextAndLongOnesWrapInFull) {
    ask(*phone, "<b>x</b>", "127.0.0.2");
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    QLabel* description = sheets().front()->description();
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_EQ(description->text(), ui::Resources::format("require_connect_des", {QStringLiteral("<b>x</b>")}));
    // Comparing with the formatted string would also pass if the template dropped its argument, so
    // the name itself is looked for.
    EXPECT_TRUE(description->text().contains(QStringLiteral("<b>x</b>")));
    click(sheets().front()->refuseButton());
    ASSERT_TRUE(waitUntil([&] { return sheets().empty(); }));

    const std::string longName = "The very long name of a phone that somebody gave it on purpose";
    auto ben = phoneOn("127.0.0.3", phone->port());
    ask(*ben, longName, "127.0.0.3");
    ASSERT_TRUE(waitUntil([&] { return sheets().size() == 1; }));
    auto* sheet = sheets().front();
    description = sheet->description();
    // Lets pending layout work finish before the heights are read.
    QApplication::processEvents();
    EXPECT_TRUE(description->wordWrap());
    const int oneLine = description->fontMetrics().height();
    // The label is at least as tall as its wrapped text needs at this width, so no line is cut
    // off.
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    // With a line height of 17, for example, the text must need more than 34, which takes a third
    // line.
    EXPECT_GT(description->heightForWidth(description->width()), 2 * oneLine);
    EXPECT_EQ(sheet->size(), QSize(320, 180));
}

}  // namespace
}  // namespace velorin::testing
