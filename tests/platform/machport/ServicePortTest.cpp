// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/machport/ServicePort.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "platform/log/Log.h"
#include "support/Eventually.h"
#include "support/TempRuntimeDir.h"

namespace velorin::machport {
namespace {

// Runs a service port against clients over a real Unix socket in a temporary runtime folder, and
// checks what is delivered and what makes the service hang up. Messages reach an Inbox through the
// handler given at registration, and the tests poll its size. Ordinary traffic goes through Port,
// broken messages through raw sockets. Where a client is turned away, the captured log shows which
// rule applied and the inbox has to stay empty.
constexpr const char* kName = "com.velorin.test.service";

// The handler captures this, so an Inbox has to outlive its service; the tests declare it first.
// The stored PortRef is the way to answer the sender.
struct Inbox {
    std::mutex mutex;
    std::vector<std::pair<ReceivedMessage, PortRef>> messages;
    ServicePort::Handler handler() {
        return [this](ReceivedMessage m, PortRef p) {
            std::lock_guard lock(mutex);
            messages.emplace_back(std::move(m), std::move(p));
        };
    }
    std::size_t size() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
};

// A raw stream connection to the service, to send bytes no well-behaved client would.
UniqueFd rawConnect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
}

// Non-blocking reads let eventually() poll. An end of stream counts as closed, and so does an
// error such as ECONNRESET, which Linux reports when the peer closed with our bytes unread.
bool peerClosed(int fd) {
    return test::eventually([fd] {
        char c;
        return recv(fd, &c, 1, MSG_DONTWAIT) == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    });
}

TEST(ServicePort, MessagesTravelBothWaysWithDescriptorsAndTheClientsPortAnswers) {
    test::TempRuntimeDir runtime;
    Inbox inbox;
    auto service = ServicePort::registerService(kName, inbox.handler());
    ASSERT_TRUE(service);
    struct stat st {};
    ASSERT_EQ(stat(runtime.serviceFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    auto client = Port::connectToService(kName);
    ASSERT_TRUE(client);
    const uint32_t payload = 0xC0FFEE;
    ASSERT_TRUE(client->send(7, {Component::value(payload), Component::bytes("", 0)}, 1000));
    ASSERT_TRUE(test::eventually([&] { return inbox.size() == 1; }));
    // Read without the mutex: the client sends one message only, so once size() is 1 the handler
    // has nothing more to append that could move the elements.
    auto& [message, reply] = inbox.messages[0];
    EXPECT_EQ(message.id, 7u);
    ASSERT_EQ(message.components.size(), 2u);
    EXPECT_EQ(message.components[0].bytes.size(), 4u);
    EXPECT_TRUE(message.components[1].bytes.empty());
    EXPECT_EQ(reply->uid(), geteuid());

    // A reply with a sealed shared-memory descriptor and a big block.
    const int memfd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    ASSERT_EQ(ftruncate(memfd, 4096), 0);
    ASSERT_EQ(pwrite(memfd, "surface", 7, 0), 7);
    std::vector<uint8_t> big(3 << 20, 0x5a);
    bool sent = false;
    // The 3 MiB block is more than a socket buffer holds by default, so a send on this thread
    // could wait for the receive() that comes after it.
    std::thread sender([&] {
        sent = reply->send(2, {Component::port(memfd), Component::bytes(big.data(), big.size())}, 2000);
    });
    ReceivedMessage answer;
    const auto status = client->receive(answer, 4 << 20, 2000);
    // The join comes before the close so that memfd stays open while send() uses it, and before
    // sent is read, which is a plain bool written by the other thread.
    sender.join();
    close(memfd);
    EXPECT_TRUE(sent);
    ASSERT_EQ(status, MessageReader::Status::message);
    EXPECT_EQ(answer.id, 2u);
    ASSERT_EQ(answer.components.size(), 2u);
    ASSERT_TRUE(answer.components[0].fd);
    char text[8] = {};
    EXPECT_EQ(pread(answer.components[0].fd.get(), text, 7, 0), 7);
    EXPECT_STREQ(text, "surface");
    EXPECT_EQ(answer.components[1].bytes, big);
}

TEST(ServicePort, ALiveNameIsTakenAndAStaleSocketFileIsReplaced) {
    test::TempRuntimeDir runtime;
    Inbox inbox;
    ServicePort::Result result{};
    auto first = ServicePort::registerService(kName, inbox.handler(), &result);
    ASSERT_TRUE(first);
    EXPECT_EQ(result, ServicePort::Result::registered);
    EXPECT_FALSE(ServicePort::registerService(kName, inbox.handler(), &result));
    EXPECT_EQ(result, ServicePort::Result::nameTaken);

    // A socket file nobody listens on any more, as a crashed process leaves it.
    const std::string path = first->path();
    first.reset();
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM, 0));
        // bind() fails on a path that exists, so this also needs the first service to have removed
        // its file. Closing the descriptor does not unlink the new file, which stays behind with
        // no listener.
        ASSERT_EQ(bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    auto second = ServicePort::registerService(kName, inbox.handler(), &result);
    EXPECT_TRUE(second);
    EXPECT_EQ(result, ServicePort::Result::registered);
    EXPECT_TRUE(Port::connectToService(kName));
}

// Bodies that break the message rules; each drops the client with a log line.
TEST(ServicePort, MalformedClientMessagesDropTheClient) {
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // body length first
    };
    // The length counts the bytes after its own word: the message id, the component count, then a
    // kind and a size for each component. In "unknown component kind" 8 + 8 covers id 1, count 1,
    // kind 9 and size 0.
    const Case cases[] = {
        {"oversized", {uint32_t(kMaxClientMessage + 1), 1, 0}},
        {"too short", {4, 1}},
        {"too many components", {8, 1, kMaxComponents + 1}},
        {"sizes do not add up", {8 + 8 + 2, 1, 1, 0, 5}},
        {"unknown component kind", {8 + 8, 1, 1, 9, 0}},
        {"descriptor component without descriptor", {8 + 8, 1, 1, 1, 0}},
    };
    test::TempRuntimeDir runtime;
    Inbox inbox;
    auto service = ServicePort::registerService(kName, inbox.handler());
    ASSERT_TRUE(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log::Capture capture;
        UniqueFd fd = rawConnect(service->path());
        const std::size_t bytes = c.words.size() * 4;
        ASSERT_EQ(send(fd.get(), c.words.data(), bytes, MSG_NOSIGNAL), static_cast<ssize_t>(bytes));
        // Five words are 20 bytes, 16 of them body, but the length says 18. These two bytes
        // complete the body, so what is wrong is the component's size of 5 with 2 bytes there.
        if (std::string(c.name) == "sizes do not add up") {
            ASSERT_EQ(send(fd.get(), "xx", 2, MSG_NOSIGNAL), 2);
        }
        EXPECT_TRUE(peerClosed(fd.get()));
        // Counted as soon as the connection is seen closed, so the service has to log before it
        // hangs up. The capture is new for each case, hence exactly one line.
        EXPECT_EQ(capture.countContaining("dropped <port"), 1u);
    }
    EXPECT_EQ(inbox.size(), 0u);
}

TEST(ServicePort, ADescriptorFromAClientIsClosedAndTheClientDropped) {
    test::TempRuntimeDir runtime;
    Inbox inbox;
    auto service = ServicePort::registerService(kName, inbox.handler());
    ASSERT_TRUE(service);
    auto client = Port::connectToService(kName);
    ASSERT_TRUE(client);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    log::Capture capture;
    ASSERT_TRUE(client->send(1, {Component::port(pipeFds[1])}, 1000));
    // The test's own write end has to go too, or the read below would never see the end of the
    // pipe.
    close(pipeFds[1]);
    // Once the service has closed its copy, the pipe's read end sees the end.
    char c;
    EXPECT_EQ(read(pipeFds[0], &c, 1), 0);
    close(pipeFds[0]);
    EXPECT_TRUE(peerClosed(client->fd()));
    EXPECT_EQ(capture.countContaining("it sent descriptors"), 1u);
    EXPECT_EQ(inbox.size(), 0u);
}

TEST(ServicePort, APeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    test::TempRuntimeDir runtime;
    Inbox inbox;
    auto service = ServicePort::registerService(kName, inbox.handler());
    ASSERT_TRUE(service);
    log::Capture capture;
    // Open the folder so that only the credentials check stands in the way.
    ASSERT_EQ(chmod(runtime.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(runtime.serviceFolder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(service->path().c_str(), 0777), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The group goes first: after setuid() the child no longer has the right to change it.
        // Each exit code names the step that failed, and _exit keeps the child out of the test
        // runner's own cleanup.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, service->path().c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(3);
        // A well-formed message, 8 body bytes with id 1 and no components, so its format gives no
        // reason to refuse it.
        const uint32_t words[] = {8, 1, 0};
        send(fd, words, sizeof words, MSG_NOSIGNAL);
        char c;
        // The service hangs up at once (an end of stream, or a reset when our bytes were unread).
        _exit(recv(fd, &c, 1, 0) <= 0 ? 0 : 4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(capture.countContaining("refused a client of uid 65534"), 1u);
    EXPECT_EQ(inbox.size(), 0u);
}

TEST(ServicePort, ServiceNamesCannotLeaveTheRuntimeFolder) {
    test::TempRuntimeDir runtime;
    // A refused name gives an empty path. Any slash is enough: "a/b" is refused though it does not
    // climb out.
    for (const char* bad : {"", "../escape", "a/b", ".."}) EXPECT_TRUE(servicePath(bad).empty()) << bad;
}

}  // namespace
}  // namespace velorin::machport
