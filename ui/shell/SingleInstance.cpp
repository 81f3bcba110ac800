// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/shell/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <memory>

#include "platform/bundle/Folders.h"
#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Keeps one running application per user over a local socket. claim is the way in at start-up:
// under a lock file it tries handOver, and listens itself only when that finds no instance. From
// then on accept filters peers by number and user, and serve reads one line from a peer, passes it
// to the handler and writes the verdict back. handOver is the other end of that exchange and
// blocks its caller, while the serving side runs from signals in the event loop. Until setHandler
// has been called, requests are answered with a refusal.
constexpr int kConnectMilliseconds = 1000;
constexpr int kLockAttempts = 60;  // of 50 ms: a start waits up to 3 s for another
const QByteArray kOk = QByteArrayLiteral("ok");
const QByteArray kRefused = QByteArrayLiteral("refused");

// Asks the kernel who is at the other end, so nothing the peer sends matters here. A failure, such
// as a descriptor of -1, counts as a stranger.
bool peerIsUs(qintptr descriptor) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (descriptor < 0 || getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0)
        return false;
    return peer.uid == geteuid();
}

// Holds an exclusive lock on `path` while it lives (when it could get one).
class StartLock {
public:
    explicit StartLock(const QString& path) {
        // O_NOFOLLOW makes the open fail when the path is a symbolic link; O_CLOEXEC keeps a
        // program started from here from holding the lock on.
        fd_ = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            log::error("Single instance: cannot open the start lock " + path.toStdString());
            return;
        }
        for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
            QThread::msleep(50);
        }
        log::error("Single instance: another start holds the start lock; going on without it");
    }
    ~StartLock() {
        if (fd_ >= 0) ::close(fd_);  // releases the lock
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

QString SingleInstance::socketPath() {
    const std::string folder = bundle::runtimeFolder();
    if (folder.empty()) return {};
    return QString::fromStdString(folder) + QStringLiteral("/app.sock");
}

bool SingleInstance::acceptableRequest(const QByteArray& utf8) {
    // The newline needs a byte too: of the 1024 allowed, 1023 are left for the text.
    if (utf8.size() >= kMaxLine) return false;
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder converts only when its result becomes a QString, so hasError means something
    // only after this line.
    const QString text = decode(utf8);
    if (decode.hasError()) return false;
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) return false;
    return true;
}

SingleInstance::HandOver SingleInstance::handOver(const QString& path, const QString& request) {
    if (path.isEmpty()) return HandOver::noInstance;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(kConnectMilliseconds)) return HandOver::noInstance;
    if (!peerIsUs(socket.socketDescriptor())) {
        log::error("Single instance: the program at " + path.toStdString() + " runs as another user; not asked");
        return HandOver::refused;
    }
    socket.write(request.toUtf8() + '\n');
    QByteArray answer;
    QDeadlineTimer deadline(kRequestTimeout);
    // One deadline covers the whole exchange, however many pieces the answer comes in. The size
    // test stops a peer that never ends its line: at most 64 + 64 = 128 bytes are kept.
    while (!answer.contains('\n') && answer.size() <= 64 && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0) socket.waitForBytesWritten(int(deadline.remainingTime()));
        if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime()))) break;
        answer += socket.read(64);
    }
    const QByteArray verdict = answer.left(answer.indexOf('\n'));
    if (answer.contains('\n') && verdict == kOk) return HandOver::ok;
    if (!answer.contains('\n') || verdict != kRefused)
        log::error("Single instance: the running program gave no answer in time");
    return HandOver::refused;
}

SingleInstance::SingleInstance(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

// server_ is deleted in the body, while peers_ still exists for the destroyed signals of served
// peers to count down.
SingleInstance::~SingleInstance() {
    // Closing removes the socket file; the peers go with the server.
    delete server_;
}

std::optional<SingleInstance::HandOver> SingleInstance::claim(const QString& path, const QString& request) {
    if (path.isEmpty()) {
        log::error("Single instance: no runtime folder; running without the single-instance socket");
        return std::nullopt;
    }
    // Held until claim returns. Without it, a second start could also find no instance in the gap
    // before our listen, and then remove our new socket.
    StartLock lock(path + QStringLiteral(".lock"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const HandOver answer = handOver(path, request);
        if (answer != HandOver::noInstance) return answer;
        if (listen(path)) return std::nullopt;
        if (server_->serverError() != QAbstractSocket::AddressInUseError) break;
        // Another start took the address between our try and our listen.
    }
    log::error("Single instance: cannot listen at " + path.toStdString() + ": " +
               server_->errorString().toStdString() + "; running without it");
    return std::nullopt;
}

bool SingleInstance::listen(const QString& path) {
    // This deletes the socket file even when a program still listens there, so claim gets here
    // only after handOver found no instance.
    QLocalServer::removeServer(path);
    return server_->listen(path);
}

bool SingleInstance::isListening() const { return server_->isListening(); }

void SingleInstance::accept() {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
        if (peers_ >= kMaxPendingPeers) {
            log::error("Single instance: too many requests at once; one dropped");
            peer->abort();
            peer->deleteLater();
            continue;
        }
        if (!peerIsUs(peer->socketDescriptor())) {
            log::error("Single instance: a request from another user was dropped");
            peer->abort();
            peer->deleteLater();
            continue;
        }
        serve(peer);
    }
}

void SingleInstance::serve(QLocalSocket* peer) {
    ++peers_;
    // Counting down on destruction covers each way a connection ends: answered, timed out, too
    // long or hung up by the peer.
    connect(peer, &QObject::destroyed, this, [this] { --peers_; });
    connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
    auto* timer = new QTimer(peer);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, peer, [peer] {
        log::error("Single instance: no request within the time allowed; connection closed");
        peer->abort();
        peer->deleteLater();
    });
    timer->start(kRequestTimeout);
    // Shared between calls of the lambda below, since a line may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    connect(peer, &QLocalSocket::readyRead, this, [this, peer, timer, buffer] {
        // Never more than one line's worth: the line end must come within it.
        *buffer += peer->read(kMaxLine - buffer->size());
        const auto end = buffer->indexOf('\n');
        if (end < 0) {
            // With 1024 bytes and no newline the buffer is full: the read above would ask for 0
            // bytes from now on, and the line could never end.
            if (buffer->size() >= kMaxLine) {
                log::error("Single instance: a request longer than the limit was dropped");
                peer->abort();
                peer->deleteLater();
            }
            return;
        }
        timer->stop();
        // One request per connection: bytes that arrive later no longer reach this lambda, so the
        // handler runs at most once.
        disconnect(peer, &QLocalSocket::readyRead, this, nullptr);
        const QByteArray line = buffer->left(end);
        bool done = false;
        if (!acceptableRequest(line))
            log::error("Single instance: a request that is no plain text line was refused");
        else if (handler_)
            done = handler_(QString::fromUtf8(line));
        peer->write((done ? kOk : kRefused) + '\n');
        peer->flush();
        // Unlike abort, this lets waiting bytes go out before it closes, so the verdict is not
        // lost.
        peer->disconnectFromServer();
    });
}

}  // namespace velorin::ui
