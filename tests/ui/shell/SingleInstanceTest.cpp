// SPDX-License-Identifier: GPL-3.0-or-later
// One application per user over a user-only local socket: the first start
// listens, later starts hand their request over and learn the verdict, a
// stale socket is replaced, and what a peer may send is bounded in length,
// content and time. Later starts run on a thread of their own here, as the
// listening instance answers from this thread's event loop.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QPointer>

#include <future>
#include <thread>

#include "tests/support/TempRuntimeDir.h"
#include "tests/ui/shell/ShellFixture.h"
#include "tests/ui/support/UiTestSupport.h"
#include "ui/base/Router.h"
#include "ui/home/HomeView.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/OutsideRequests.h"
#include "ui/shell/SingleInstance.h"

namespace velorin::testing {
namespace {

using ui::SingleInstance;
using HandOver = SingleInstance::HandOver;

// Runs `work` on another thread while this thread's event loop turns.
template <typename F>
auto aside(F work) {
    // launch::async forces a thread of its own. The work blocks until the instance answers, and
    // the instance answers from this thread's loop, so a direct call would wait for itself.
    auto future = std::async(std::launch::async, std::move(work));
    // Waiting for zero seconds only asks whether the result is there, so the loop keeps turning
    // between the checks.
    EXPECT_TRUE(waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                          10000));
    // If the time above ran out, this still blocks until the work ends. An exception thrown in the
    // work comes out here.
    return future.get();
}

// What a raw peer sees after sending `bytes`: the answer, or "closed".
std::string rawExchange(const QString& path, const QByteArray& bytes) {
    // Writes to the socket directly and not through handOver(), so a test can send lines that the
    // regular client would not form.
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(1000)) return "no connection";
    socket.write(bytes);
    socket.waitForBytesWritten(1000);
    QByteArray answer;
    while (socket.waitForReadyRead(4000)) answer += socket.readAll();
    // Picks up bytes that arrived but were not yet read when the wait above ended.
    answer += socket.readAll();
    return answer.isEmpty() ? "closed" : answer.toStdString();
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The socket lies in a temporary folder made for this test, so a running application of
        // the same user is not touched.
        path = QString::fromStdString(runtime.path()) + QStringLiteral("/app.sock");
        instance = std::make_unique<SingleInstance>();
        // Stands in for the application: it notes each request that gets this far and accepts the
        // activity route and the empty request. Its verdict becomes the "ok" or "refused" that the
        // peer reads.
        instance->setHandler([this](const QString& request) {
            requests.append(request);
            return request == QStringLiteral("velorin://activityview") || request.isEmpty();
        });
    }

    // Declared first and so destroyed last: the folder outlasts the instance whose socket lies in
    // it.
    test::TempRuntimeDir runtime;
    QString path;
    std::unique_ptr<SingleInstance> instance;
    QStringList requests;
};

TEST_F(SingleInstanceTest, TheFirstStartListensOnAUserOnlySocketAndLaterStartsHandOver) {
    // No value means that no running instance answered and this one has taken the socket. A value
    // would be the verdict of the instance already there.
    EXPECT_EQ(instance->claim(path, QString()), std::nullopt);
    ASSERT_TRUE(instance->isListening());
    struct stat info {};
    // lstat does not follow links, so a link to a socket elsewhere would fail the next check.
    ASSERT_EQ(::lstat(path.toLocal8Bit().constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask covers the group and other bits: 0600 & 077 is 0, while 0660 & 077 would leave 060.
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket is the user's alone";

    EXPECT_EQ(aside([&] { return SingleInstance::handOver(path, QStringLiteral("velorin://activityview")); }),
              HandOver::ok);
    EXPECT_EQ(aside([&] { return SingleInstance::handOver(path, QString()); }), HandOver::ok);
    // Refused is a verdict from a running instance, unlike noInstance, so the request must still
    // appear in the list checked next.
    EXPECT_EQ(aside([&] { return SingleInstance::handOver(path, QStringLiteral("velorin://settingview")); }),
              HandOver::refused);
    EXPECT_EQ(requests, QStringList({QStringLiteral("velorin://activityview"), QString(),
                                     QStringLiteral("velorin://settingview")}));

    // A later start's whole decision: the running instance answers.
    EXPECT_EQ(aside([&] {
                  // This second instance lives and dies on the other thread. Its claim() must
                  // return the verdict and leave the first instance's socket alone.
                  SingleInstance later;
                  return later.claim(path, QStringLiteral("velorin://activityview"));
              }),
              std::optional(HandOver::ok));

    // The socket goes with the instance.
    instance.reset();
    EXPECT_NE(::access(path.toLocal8Bit().constData(), F_OK), 0);
    // Called without aside(), since nothing is listening and there is no answer for this thread's
    // loop to give.
    EXPECT_EQ(SingleInstance::handOver(path, QString()), HandOver::noInstance);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
    // A socket file nobody listens on, as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Zeroed, so the path copied in below, which brings no terminator of its own, still ends in a
    // zero byte. The path has to be shorter than sun_path.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = path.toLocal8Bit();
    std::memcpy(address.sun_path, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    // bind() creates the socket file, and closing the descriptor does not remove it. As listen()
    // is never called on it, connecting to the file fails.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    // Shows that the leftover file alone does not pass for a running instance, which is what
    // claim() has to find out next.
    ASSERT_EQ(SingleInstance::handOver(path, QString()), HandOver::noInstance);

    EXPECT_EQ(instance->claim(path, QString()), std::nullopt);
    EXPECT_TRUE(instance->isListening());
    EXPECT_EQ(aside([&] { return SingleInstance::handOver(path, QString()); }), HandOver::ok);
}

TEST_F(SingleInstanceTest, ARequestIsOnePlainLineWithinTheLimit) {
    ASSERT_EQ(instance->claim(path, QString()), std::nullopt);
    // The limit includes the line end: kMaxLine - 1 letters and '\n' make exactly kMaxLine bytes,
    // and the next case goes one byte over.
    const QByteArray longest(SingleInstance::kMaxLine - 1, 'a');
    struct Case {
        const char* what;
        QByteArray bytes;
        std::string answer;
        bool handled;
    };
    // "refused" appears in two ways. With handled true, the handler saw the line and said no; with
    // handled false, the line was turned down before the handler because of its content. A line
    // that is too long gets no answer, just a closed connection. The '\r' is the control
    // character, and the byte 0xff cannot occur in UTF-8.
    const Case cases[] = {
        {"the longest line", longest + '\n', "refused\n", true},
        {"one byte more", longest + "a\n", "closed", false},
        {"no line end, too long", QByteArray(4 * SingleInstance::kMaxLine, 'a'), "closed", false},
        {"a control character", "velorin://activityview\r\n", "refused\n", false},
        {"not UTF-8", "velorin://activityview\xff\n", "refused\n", false},
        {"the route", "velorin://activityview\n", "ok\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case counts only its own requests.
        requests.clear();
        EXPECT_EQ(aside([&] { return rawExchange(path, c.bytes); }), c.answer);
        EXPECT_EQ(requests.size(), c.handled ? 1 : 0);
    }
}

TEST_F(SingleInstanceTest, APeerThatSendsNothingIsClosedAfterTheTimeAllowed) {
    ASSERT_EQ(instance->claim(path, QString()), std::nullopt);
    const auto started = std::chrono::steady_clock::now();
    // The text has no line end, so the instance goes on waiting for the rest until its time runs
    // out.
    EXPECT_EQ(aside([&] { return rawExchange(path, QByteArray("velorin://activity")); }), "closed");
    // Half the limit is enough to tell a timeout from an immediate close, and leaves room for
    // timers that are not exact.
    EXPECT_GE(std::chrono::steady_clock::now() - started, SingleInstance::kRequestTimeout / 2);
    // The unfinished line must not be passed to the handler when the time is up.
    EXPECT_TRUE(requests.isEmpty());
}

TEST_F(SingleInstanceTest, PeersBeyondTheLimitAreDroppedAtOnce) {
    ASSERT_EQ(instance->claim(path, QString()), std::nullopt);
    std::vector<std::unique_ptr<QLocalSocket>> idle;
    // These peers connect and send nothing, so each one holds a pending place until the limit is
    // reached.
    for (int i = 0; i < SingleInstance::kMaxPendingPeers; ++i) {
        idle.push_back(std::make_unique<QLocalSocket>());
        idle.back()->connectToServer(path);
        ASSERT_TRUE(idle.back()->waitForConnected(1000));
    }
    // Lets the instance accept the waiting connections, so the places are taken before the next
    // peer arrives.
    QApplication::processEvents();
    const auto started = std::chrono::steady_clock::now();
    // A bare line end is the empty request, which the handler accepts, so "closed" here comes from
    // the limit and not from the content.
    EXPECT_EQ(aside([&] { return rawExchange(path, QByteArray("\n")); }), "closed");
    // Sooner than the request timeout, so the peer was dropped at once and not left to run out of
    // time.
    EXPECT_LT(std::chrono::steady_clock::now() - started, SingleInstance::kRequestTimeout);
    // Destroying the sockets ends the connections, but the instance learns of it only as its loop
    // turns. The check below therefore repeats the request until it is served.
    idle.clear();
    // Once the idle peers are gone, requests are served again.
    ASSERT_TRUE(waitUntil([&] { return aside([&] { return rawExchange(path, QByteArray("\n")); }) == "ok\n"; }, 5000));
}

class OutsideRequestsTest : public ShellFixture {};

TEST_F(OutsideRequestsTest, OnlyTheActivityRouteComesInAndAnEmptyRequestRaisesTheMainWindow) {
    ui::MainWindow window(new ui::HomeView(model));
    EXPECT_FALSE(window.isVisible());
    // The null text stands for a start without a request, and its visible effect is that the
    // hidden window is shown.
    EXPECT_TRUE(ui::handleOutsideRequest(QString(), &window));
    EXPECT_TRUE(window.isVisible());

    EXPECT_TRUE(ui::handleOutsideRequest(QStringLiteral("velorin://activityview"), &window));
    // Scheme and id are matched without case, and each accepted request opens a window of its own,
    // hence the two counted next.
    EXPECT_TRUE(ui::handleOutsideRequest(QStringLiteral("Velorin://ActivityView"), &window));
    EXPECT_EQ(windowsOf(QStringLiteral("activityview")), 2);
    for (const char* refused : {"velorin://requireconnectview", "velorin://settingview", "velorin://dragcamview",
                                "velorin://aboutview", "https://activityview", "not a url", "activityview"}) {
        EXPECT_FALSE(ui::handleOutsideRequest(QString::fromLatin1(refused), &window)) << refused;
    }
    // The false result alone would not show that nothing was opened, so two of the refused routes
    // are also checked by their windows.
    EXPECT_EQ(windowsOf(QStringLiteral("requireconnectview")), 0);
    EXPECT_EQ(windowsOf(QStringLiteral("settingview")), 0);
    window.close();
}

}  // namespace
}  // namespace velorin::testing
