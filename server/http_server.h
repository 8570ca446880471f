// The HTTP side: libmicrohttpd's daemon, event-driven, so that an idle, slow or kept-alive
// connection costs a little memory and never a thread. It has no thread of its own: the daemon
// runs on the event loop of the thread that owns the panel, woken by its sockets and its
// time-outs, and hands each request, read into an HttpCall, to the handler there. A call that
// waits for the panel (connecting) suspends its connection until the reply resumes it, and
// holds up no other. Nothing here crosses threads.
#pragma once

#include "server/host_rule.h"
#include "server/http_call.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>

class QSocketNotifier;

namespace server {

class HttpServer : public QObject {
    Q_OBJECT

public:
    // Limits that keep clients from holding the server or its memory. A body larger than
    // this is answered with 413, in either encoding, and what is beyond it is not kept.
    static constexpr std::size_t MaxBodyBytes = 64 * 1024;
    // What a connection may hold of a request's line and headers (a longer path gets 414,
    // longer headers 431).
    static constexpr std::size_t MaxHeadBytes = 32 * 1024;
    // Connections at once, and from one address (every program on this machine is one).
    static constexpr unsigned MaxConnections = 256;
    static constexpr unsigned MaxConnectionsPerAddress = 128;
    // A request must arrive whole within this time, counted from the end of the previous one
    // on its connection (or its opening); a connection that sends or reads nothing for it is
    // closed.
    static constexpr int RequestSeconds = 10;

    // The handler must outlive the server.
    HttpServer(CallHandler& handler, const HostRule& hosts, QObject* parent = nullptr);
    ~HttpServer() override;
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the address and port and starts serving; false, and why, when the port cannot be
    // bound.
    bool Listen(const QHostAddress& address, quint16 port, QString* failure);
    // Takes no new connections; new requests on open ones get 503. Drained follows once every
    // request under way has been answered.
    void StopTaking();
    // Stops serving; requests still waiting for the handler get 503.
    void Stop();

signals:
    void Drained();

private:
    struct Private;
    // A socket of the daemon's, watched for what the daemon waits for on it.
    struct Watch {
        QSocketNotifier* read = nullptr;
        QSocketNotifier* write = nullptr;
    };

    // Lets the daemon do what its sockets and time-outs allow, then watches what it waits for.
    void Run();
    void WatchSockets();
    // The watch of a socket, made when it has none.
    Watch& Watched(qintptr socket);
    // Drops the streams whose clients have gone while their connections slept.
    void DropStreamsGone();
    void Forget(qintptr socket);
    void DropSlowSenders();

    std::unique_ptr<Private> d;
    QHash<qintptr, Watch> m_watched;
    QTimer m_timeout;
    QTimer m_slowSenders;
};

} // namespace server
