// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One running application per user. The first start listens on a local
// socket in the user's runtime folder (app.sock); a later start hands its
// request over as one line and ends: the URL it was started with, or an empty
// line, which brings the main window to the front.
//
// The socket is the user's alone (a 0700 folder, the socket itself 0700), and
// a peer counts only when the kernel says it runs as our user (SO_PEERCRED),
// on both ends. A request is one line of at most kMaxLine bytes, within
// kRequestTimeout; the answer is "ok" or "refused". Anything else closes the
// connection with a log line.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace velorin::ui {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLine = 1024;  // bytes, with the line's end
    static constexpr std::chrono::milliseconds kRequestTimeout{2000};
    static constexpr int kMaxPendingPeers = 8;

    // Answers true when the request was carried out ("ok").
    using Handler = std::function<bool(const QString& request)>;

    enum class HandOver { noInstance, ok, refused };

    // The socket's path: the runtime folder + "/app.sock"; empty when the
    // runtime folder is unusable.
    static QString socketPath();

    // Sends `request` to the instance listening at `path` and waits for its
    // answer. noInstance when nothing listens there (or the socket is stale);
    // refused also when the answer is missing, late or the peer is not ours.
    static HandOver handOver(const QString& path, const QString& request);

    explicit SingleInstance(QObject* parent = nullptr);
    ~SingleInstance() override;

    // The start-up decision at `path`: hands `request` to a running instance
    // and answers its verdict, or removes a stale socket and listens, and
    // answers nothing. When the address was taken just then by another start,
    // the hand-over is tried once more. A start and its socket check are made
    // one at a time across processes (a lock file beside the socket).
    std::optional<HandOver> claim(const QString& path, const QString& request);

    // Listens at `path` (removing what is there); false when it cannot.
    bool listen(const QString& path);
    bool isListening() const;
    // What answers the requests of later starts (main thread).
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // Whether `request` may travel as a line: UTF-8 without control
    // characters and short enough.
    static bool acceptableRequest(const QByteArray& utf8);

private:
    void accept();
    void serve(QLocalSocket* peer);

    QLocalServer* server_;
    Handler handler_;
    int peers_ = 0;
};

}  // namespace velorin::ui
