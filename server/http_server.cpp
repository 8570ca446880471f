#include "server/http_server.h"

#include "server/http_call.h"
#include "server/keys/keys.h"

#include <QMetaObject>
#include <QSocketNotifier>
#include <QtEndian>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <microhttpd.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace server {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto RequestTime = std::chrono::seconds(HttpServer::RequestSeconds);

// One open connection, as the slow-sender check sees it.
struct Peer {
    MHD_socket socket = MHD_INVALID_SOCKET;
    // When its current request began: the end of the previous one, or the opening.
    Clock::time_point since = Clock::now();
    // A request is past its head and in this server's hands; its body and its answer have
    // limits of their own.
    bool busy = false;
    bool dropped = false;
};

void ShutDown(MHD_socket socket) {
    // The daemon sees the connection end, and closes it as it closes any other.
#ifdef _WIN32
    ::shutdown(socket, SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

// One request, from its head to its answer. The answer may come at once, later (a call that
// waits for the panel), or from the server stopping, whichever is first; it may also come
// after the request has gone with its connection, and then reaches nothing. An answer that is
// a stream goes on until the stream ends or the connection goes.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    // `resumed` makes the daemon run again soon, to take up a connection resumed; `idle` is
    // told of a stream's connection that sleeps until its stream has more.
    Exchange(MHD_Connection* connection, Peer* peer, std::function<void()> resumed,
             std::function<void(const std::shared_ptr<Exchange>&)> idle)
        : m_connection(connection), m_peer(peer), m_resumed(std::move(resumed)),
          m_idle(std::move(idle)) {}

    MHD_Connection* Connection() const { return m_connection; }
    Peer* PeerOf() const { return m_peer; }

    // The body as it comes; past MaxBodyBytes it is dropped, and only its excess remembered.
    void Take(const char* data, std::size_t size) {
        if (m_tooLarge || std::size_t(m_body.size()) + size > HttpServer::MaxBodyBytes) {
            m_tooLarge = true;
            m_body = QByteArray();
            return;
        }
        m_body.append(data, qsizetype(size));
    }
    bool TooLarge() const { return m_tooLarge; }
    const QByteArray& Body() const { return m_body; }

    // True the first time only: the whole request is in, and goes to the handler.
    bool Complete() { return !std::exchange(m_complete, true); }

    // Suspends the connection until the answer comes, unless it has come.
    void AwaitAnswer() {
        if (!m_answer)
            Suspend();
    }

    // The first answer counts; it resumes the connection if it waits.
    void Answer(const HttpReply& reply) {
        if (m_answer)
            return;
        m_answer = reply;
        Resume();
    }
    const std::optional<HttpReply>& Answered() const { return m_answer; }
    ReplyStream* Stream() const { return m_answer ? m_answer->stream.get() : nullptr; }

    // The connection takes no part in the daemon's work until Resume: an answer or a stream
    // waits for what it will send.
    void Suspend() {
        if (m_suspended || !m_connection)
            return;
        MHD_suspend_connection(m_connection);
        m_suspended = true;
    }
    void Resume() {
        if (std::exchange(m_suspended, false) && m_connection) {
            MHD_resume_connection(m_connection);
            m_resumed();
        }
    }
    bool Suspended() const { return m_suspended; }
    // Its stream has nothing ready: the connection sleeps until the stream wakes it.
    void AwaitStream() {
        Suspend();
        if (m_suspended)
            m_idle(shared_from_this());
    }

    // Its stream has more to send, has ended, or drops the client.
    void StreamWoke(const ReplyStream& stream) {
        if (!m_connection)
            return;
        // A client that takes nothing leaves the socket full, and the daemon waiting to write:
        // the socket is shut, and the daemon closes the connection as it closes any other.
        if (stream.Dropped())
            ShutDown(m_peer->socket);
        Resume();
    }

    // The request is over: its connection may go, and nothing is answered any more.
    void End() {
        m_connection = nullptr;
        m_suspended = false;
        if (!m_answer)
            m_answer = HttpReply();
        m_answer->stream.reset();
    }

private:
    MHD_Connection* m_connection;
    Peer* m_peer;
    std::function<void()> m_resumed;
    std::function<void(const std::shared_ptr<Exchange>&)> m_idle;
    QByteArray m_body;
    bool m_tooLarge = false;
    bool m_complete = false;
    bool m_suspended = false;
    std::optional<HttpReply> m_answer;
};

// A stream answer as the daemon's response holds it: what it pulls from, and the request it
// answers, which may end first.
struct StreamedReply {
    std::shared_ptr<ReplyStream> stream;
    std::weak_ptr<Exchange> exchange;

    static ssize_t Read(void* self, uint64_t, char* buffer, std::size_t max) {
        auto& streamed = *static_cast<StreamedReply*>(self);
        ReplyStream& stream = *streamed.stream;
        if (stream.Dropped())
            return MHD_CONTENT_READER_END_WITH_ERROR;
        const QByteArray next = stream.Pull(qsizetype(std::min<std::size_t>(max, 1 << 20)));
        if (!next.isEmpty()) {
            std::memcpy(buffer, next.constData(), std::size_t(next.size()));
            return ssize_t(next.size());
        }
        if (stream.Dropped())
            return MHD_CONTENT_READER_END_WITH_ERROR;
        if (stream.Ended())
            return MHD_CONTENT_READER_END_OF_STREAM;
        if (const std::shared_ptr<Exchange> exchange = streamed.exchange.lock())
            exchange->AwaitStream();
        return 0;
    }
    static void Free(void* self) { delete static_cast<StreamedReply*>(self); }
};

// How strictly the daemon reads a request's head. HTTP/1.1 without a Host header is refused
// with 400 either way. libmicrohttpd 0.9.75's strict mode also refuses spaces in a path with 400,
// and answers a broken request line with 400. Its successor's levels above the default close
// the connection without a word on a request line they take for no HTTP at all ("\xff garbage
// "); its default level answers those with 400, and a path with spaces with 301 to the path
// encoded, both refusals of the protocol's own.
#if MHD_VERSION >= 0x00097701
constexpr MHD_OPTION HeadChecks = MHD_OPTION_CLIENT_DISCIPLINE_LVL;
constexpr int HeadCheckLevel = 0;
#else
constexpr MHD_OPTION HeadChecks = MHD_OPTION_STRICT_FOR_CLIENT;
constexpr int HeadCheckLevel = 1;
#endif

HttpReply Stopping() {
    return HttpReply::Refused(503, QStringLiteral("the server is stopping"));
}

HttpReply BodyTooLarge() {
    return HttpReply::Refused(
        413,
        QStringLiteral("request body too large: %1 bytes at most").arg(HttpServer::MaxBodyBytes));
}

MHD_Response* ResponseOf(Exchange* exchange, const HttpReply& reply) {
    if (!reply.stream || !exchange)
        return MHD_create_response_from_buffer(std::size_t(reply.body.size()),
                                               const_cast<char*>(reply.body.constData()),
                                               MHD_RESPMEM_MUST_COPY);
    // A client that stops reading leaves no more than this in the system's buffers; what is
    // beyond waits in the stream, which drops the client once too much waits.
    constexpr int SendBuffer = 64 * 1024;
    ::setsockopt(exchange->PeerOf()->socket, SOL_SOCKET, SO_SNDBUF,
                 reinterpret_cast<const char*>(&SendBuffer), sizeof SendBuffer);
    auto* streamed = new StreamedReply{reply.stream, exchange->weak_from_this()};
    reply.stream->OnWake([stream = reply.stream.get(), weak = exchange->weak_from_this()] {
        if (const std::shared_ptr<Exchange> woken = weak.lock())
            woken->StreamWoke(*stream);
    });
    constexpr std::size_t Block = 4096;
    MHD_Response* response = MHD_create_response_from_callback(
        MHD_SIZE_UNKNOWN, Block, &StreamedReply::Read, streamed, &StreamedReply::Free);
    if (!response)
        delete streamed;
    return response;
}

// Queues the reply on the exchange's connection; a stream reply needs its exchange.
MHD_Result Queue(MHD_Connection* connection, const HttpReply& reply, bool closing,
                 Exchange* exchange = nullptr) {
    MHD_Response* response = ResponseOf(exchange, reply);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.contentType.constData());
    for (const auto& [name, value] : reply.headers)
        MHD_add_response_header(response, name.constData(), value.constData());
    if (closing)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = MHD_queue_response(connection, unsigned(reply.status), response);
    MHD_destroy_response(response);
    return queued;
}

QHostAddress ClientAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (!info || !info->client_addr)
        return QHostAddress();
    QHostAddress address(info->client_addr);
    // A dual-stack server sees IPv4 clients as mapped IPv6 addresses.
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}

std::optional<QByteArrayView> HeaderOf(MHD_Connection* connection, const char* name) {
    const char* value = nullptr;
    std::size_t size = 0;
    if (MHD_lookup_connection_value_n(connection, MHD_HEADER_KIND, name, std::strlen(name), &value,
                                      &size) != MHD_YES ||
        !value)
        return std::nullopt;
    return QByteArrayView(value, qsizetype(size));
}

Fields QueryOf(MHD_Connection* connection) {
    Fields fields;
    MHD_get_connection_values_n(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* fields, MHD_ValueKind, const char* key, std::size_t keySize, const char* value,
           std::size_t valueSize) {
            static_cast<Fields*>(fields)->append(
                {QString::fromUtf8(key, qsizetype(keySize)),
                 value ? QString::fromUtf8(value, qsizetype(valueSize)) : QString()});
            return MHD_YES;
        },
        &fields);
    return fields;
}

// The form fields of a body, read by the daemon's form reader; nothing when the body is not a
// form (a Content-Type other than a form's).
std::optional<Fields> FormOf(MHD_Connection* connection, const QByteArray& body) {
    if (body.isEmpty())
        return Fields();
    // A value may come in pieces; its bytes are joined before they are read as UTF-8.
    std::vector<std::pair<QByteArray, QByteArray>> read;
    constexpr std::size_t ReaderBuffer = 1024;
    MHD_PostProcessor* reader = MHD_create_post_processor(
        connection, ReaderBuffer,
        [](void* read, MHD_ValueKind, const char* key, const char*, const char*, const char*,
           const char* data, uint64_t offset, std::size_t size) {
            auto& pairs = *static_cast<std::vector<std::pair<QByteArray, QByteArray>>*>(read);
            if (offset == 0 || pairs.empty())
                pairs.emplace_back(QByteArray(key), QByteArray());
            pairs.back().second.append(data, qsizetype(size));
            return MHD_YES;
        },
        &read);
    if (!reader)
        return std::nullopt;
    MHD_post_process(reader, body.constData(), std::size_t(body.size()));
    MHD_destroy_post_processor(reader);
    Fields fields;
    for (const auto& [key, value] : read)
        fields.append({QString::fromUtf8(key), QString::fromUtf8(value)});
    return fields;
}

// The sockets in a set that the daemon filled.
std::vector<MHD_socket> SocketsIn(const fd_set& set, [[maybe_unused]] MHD_socket largest) {
    std::vector<MHD_socket> sockets;
#ifdef _WIN32
    sockets.assign(set.fd_array, set.fd_array + set.fd_count);
#else
    for (MHD_socket socket = 0; socket <= largest; ++socket)
        if (FD_ISSET(socket, &set))
            sockets.push_back(socket);
#endif
    return sockets;
}

// What a connection's client has done since its request, looked at without taking anything.
enum class PeerSays { Nothing, Gone, More };

PeerSays PeerAfterRequest(MHD_socket socket) {
    char byte = 0;
#ifdef _WIN32
    const int got = ::recv(socket, &byte, 1, MSG_PEEK);
    if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
        return PeerSays::Nothing;
#else
    const ssize_t got = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return PeerSays::Nothing;
#endif
    return got > 0 ? PeerSays::More : PeerSays::Gone;
}

void CloseSocket(MHD_socket socket) {
#ifdef _WIN32
    closesocket(socket);
#else
    ::close(socket);
#endif
}

} // namespace

struct HttpServer::Private {
    Private(HttpServer& owner, CallHandler& handler, const HostRule& hosts)
        : owner(owner), handler(handler), hosts(hosts) {}

    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char* upload,
                             std::size_t* uploadSize, void** context);
    static void Completed(void* self, MHD_Connection*, void** context, MHD_RequestTerminationCode);
    static void Notify(void* self, MHD_Connection* connection, void** peer,
                       MHD_ConnectionNotificationCode code);

    MHD_Result Begin(MHD_Connection* connection, void** context);
    MHD_Result Dispatch(Exchange& exchange, const char* url, const char* method);
    std::vector<std::shared_ptr<Exchange>> Unfinished() const;

    HttpServer& owner;
    CallHandler& handler;
    const HostRule hosts;
    MHD_Daemon* daemon = nullptr;
    MHD_socket quiesced = MHD_INVALID_SOCKET;
    bool stopping = false;
    bool stopped = false;
    std::unordered_map<Exchange*, std::shared_ptr<Exchange>> exchanges;
    std::unordered_set<Peer*> peers;
    // Stream connections asleep until their streams have more. The daemon does not watch a
    // sleeping connection; this server does, so that a client that goes away is forgotten at
    // once rather than when its stream next has something to send.
    std::unordered_map<Exchange*, std::weak_ptr<Exchange>> idleStreams;
};

MHD_Result HttpServer::Private::Access(void* self, MHD_Connection* connection, const char* url,
                                       const char* method, const char*, const char* upload,
                                       std::size_t* uploadSize, void** context) {
    auto& server = *static_cast<Private*>(self);
    if (!*context)
        return server.Begin(connection, context);
    Exchange& exchange = *static_cast<Exchange*>(*context);
    if (*uploadSize != 0) {
        exchange.Take(upload, *uploadSize);
        *uploadSize = 0;
        // A body that trickles in is dropped with its connection once the time is up.
        return Clock::now() - exchange.PeerOf()->since > RequestTime ? MHD_NO : MHD_YES;
    }
    if (exchange.Complete())
        return server.Dispatch(exchange, url, method);
    // Resumed: the answer has come.
    return Queue(connection, exchange.Answered().value_or(Stopping()), server.stopping, &exchange);
}

MHD_Result HttpServer::Private::Begin(MHD_Connection* connection, void** context) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    auto* peer = static_cast<Peer*>(info->socket_context);
    peer->busy = true;
    // The daemon takes up a resumed connection when it next runs: soon, and never from inside
    // one of its own calls, where an answer may come from.
    auto exchange = std::make_shared<Exchange>(
        connection, peer,
        [server = &owner] {
            QMetaObject::invokeMethod(server, &HttpServer::Run, Qt::QueuedConnection);
        },
        [this](const std::shared_ptr<Exchange>& idle) { idleStreams[idle.get()] = idle; });
    exchanges.emplace(exchange.get(), exchange);
    *context = exchange.get();

    // Answers given here, before the body is read, close the connection after them.
    if (stopping)
        return Queue(connection, Stopping(), true);
    const std::optional<QByteArrayView> host = HeaderOf(connection, MHD_HTTP_HEADER_HOST);
    if (!hosts.Allows(host))
        return Queue(connection, HttpReply::Refused(403, hosts.Refusal(*host)), true);
    if (const std::optional<QByteArrayView> length =
            HeaderOf(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        bool number = false;
        if (length->toULongLong(&number) > MaxBodyBytes && number)
            return Queue(connection, BodyTooLarge(), true);
    }
    return MHD_YES;
}

MHD_Result HttpServer::Private::Dispatch(Exchange& exchange, const char* url, const char* method) {
    MHD_Connection* connection = exchange.Connection();
    if (exchange.TooLarge())
        return Queue(connection, BodyTooLarge(), stopping);
    HttpCall call;
    call.method = QByteArray(method);
    call.path = QString::fromUtf8(url);
    call.query = QueryOf(connection);
    call.peer = ClientAddress(connection);
    call.kelvaneOrigin =
        HeaderOf(connection, keys::OriginHeader).value_or(QByteArrayView()).toByteArray();
    call.lastEventId =
        HeaderOf(connection, "Last-Event-ID").value_or(QByteArrayView()).toByteArray();
    // Only a PUT's body is read: Alpaca's methods take their fields as a form.
    if (call.method == "PUT") {
        const std::optional<Fields> form = FormOf(connection, exchange.Body());
        if (!form)
            return Queue(connection,
                         HttpReply::BadRequest(QStringLiteral(
                             "the body must be form fields (application/x-www-form-urlencoded)")),
                         stopping);
        call.form = *form;
    }
    handler.Handle(call, [shared = exchange.shared_from_this()](const HttpReply& reply) {
        shared->Answer(reply);
    });
    if (const std::optional<HttpReply>& answer = exchange.Answered())
        return Queue(connection, *answer, stopping, &exchange);
    // The answer comes later; the connection waits, and holds up nothing.
    exchange.AwaitAnswer();
    return MHD_YES;
}

void HttpServer::Private::Completed(void* self, MHD_Connection*, void** context,
                                    MHD_RequestTerminationCode) {
    auto& server = *static_cast<Private*>(self);
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange)
        return;
    *context = nullptr;
    Peer* peer = exchange->PeerOf();
    peer->busy = false;
    peer->since = Clock::now();
    exchange->End();
    server.exchanges.erase(exchange);
    if (server.stopping && !server.stopped && server.exchanges.empty())
        QMetaObject::invokeMethod(&server.owner, &HttpServer::Drained, Qt::QueuedConnection);
}

void HttpServer::Private::Notify(void* self, MHD_Connection* connection, void** peer,
                                 MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<Private*>(self);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        auto* started = new Peer;
        started->socket =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD)->connect_fd;
        *peer = started;
        server.peers.insert(started);
        return;
    }
    // Called before the daemon closes the socket: its watch goes first, so that a socket that
    // takes its number is watched afresh.
    auto* closed = static_cast<Peer*>(*peer);
    server.owner.Forget(qintptr(closed->socket));
    server.peers.erase(closed);
    delete closed;
}

std::vector<std::shared_ptr<Exchange>> HttpServer::Private::Unfinished() const {
    std::vector<std::shared_ptr<Exchange>> unfinished;
    for (const auto& [key, exchange] : exchanges)
        unfinished.push_back(exchange);
    return unfinished;
}

HttpServer::HttpServer(CallHandler& handler, const HostRule& hosts, QObject* parent)
    : QObject(parent), d(std::make_unique<Private>(*this, handler, hosts)) {
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, &HttpServer::Run);
    m_slowSenders.setInterval(1000);
    connect(&m_slowSenders, &QTimer::timeout, this, &HttpServer::DropSlowSenders);
}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Listen(const QHostAddress& address, quint16 port, QString* failure) {
    sockaddr_in ipv4{};
    sockaddr_in6 ipv6{};
    const sockaddr* bound = nullptr;
    // No thread: the daemon runs when this event loop says, once one of its sockets is ready,
    // its time-out is up or a connection has been resumed.
    unsigned flags = MHD_ALLOW_SUSPEND_RESUME;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        ipv6.sin6_family = AF_INET6;
        ipv6.sin6_port = qToBigEndian(port);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&ipv6.sin6_addr, bytes.c, sizeof bytes.c);
        bound = reinterpret_cast<const sockaddr*>(&ipv6);
        // "::" stands for every network, IPv4 included.
        flags |= address == QHostAddress::AnyIPv6 ? MHD_USE_DUAL_STACK : MHD_USE_IPv6;
    } else {
        ipv4.sin_family = AF_INET;
        ipv4.sin_port = qToBigEndian(port);
        ipv4.sin_addr.s_addr = qToBigEndian(address.toIPv4Address());
        bound = reinterpret_cast<const sockaddr*>(&ipv4);
    }
    d->daemon = MHD_start_daemon(
        flags, port, nullptr, nullptr, &Private::Access, d.get(), MHD_OPTION_SOCK_ADDR, bound,
        MHD_OPTION_CONNECTION_LIMIT, unsigned(MaxConnections), MHD_OPTION_PER_IP_CONNECTION_LIMIT,
        unsigned(MaxConnectionsPerAddress), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        std::size_t(MaxHeadBytes), MHD_OPTION_CONNECTION_TIMEOUT, unsigned(RequestSeconds),
        HeadChecks, HeadCheckLevel, MHD_OPTION_NOTIFY_COMPLETED, &Private::Completed, d.get(),
        MHD_OPTION_NOTIFY_CONNECTION, &Private::Notify, d.get(), MHD_OPTION_END);
    if (!d->daemon) {
        if (failure)
            *failure = QStringLiteral("cannot listen on %1 port %2 (in use, or not an address "
                                      "of this machine)")
                           .arg(address.toString())
                           .arg(port);
        return false;
    }
    WatchSockets();
    m_slowSenders.start();
    return true;
}

void HttpServer::Run() {
    if (!d->daemon)
        return;
    DropStreamsGone();
    MHD_run(d->daemon);
    WatchSockets();
}

void HttpServer::WatchSockets() {
    fd_set read;
    fd_set write;
    fd_set except;
    FD_ZERO(&read);
    FD_ZERO(&write);
    FD_ZERO(&except);
    MHD_socket largest = 0;
    MHD_get_fdset2(d->daemon, &read, &write, &except, &largest, FD_SETSIZE);
    for (const fd_set* set : {&read, &write})
        for (const MHD_socket socket : SocketsIn(*set, largest))
            Watched(qintptr(socket));
    // Only what the daemon waits for: a socket is nearly always writable, and a suspended
    // connection's may be readable long before it is read.
    for (auto watch = m_watched.cbegin(); watch != m_watched.cend(); ++watch) {
        const auto socket = MHD_socket(watch.key());
        watch->read->setEnabled(FD_ISSET(socket, &read));
        watch->write->setEnabled(FD_ISSET(socket, &write));
    }
    for (const auto& [key, weak] : d->idleStreams)
        if (const std::shared_ptr<Exchange> idle = weak.lock(); idle && idle->Suspended()) {
            const Watch& watch = Watched(qintptr(idle->PeerOf()->socket));
            watch.read->setEnabled(true);
            watch.write->setEnabled(false);
        }
    // The daemon must run again within its time-out; sooner does no harm, so a timer that
    // fires soon enough already is left as it is (setting one up again costs more than a run).
    MHD_UNSIGNED_LONG_LONG timeout = 0;
    if (MHD_get_timeout(d->daemon, &timeout) != MHD_YES)
        return m_timeout.stop();
    const auto due = std::chrono::milliseconds(std::min<MHD_UNSIGNED_LONG_LONG>(timeout, 60000));
    if (!m_timeout.isActive() || m_timeout.remainingTimeAsDuration() > due)
        m_timeout.start(due);
}

HttpServer::Watch& HttpServer::Watched(qintptr socket) {
    Watch& watch = m_watched[socket];
    if (!watch.read) {
        watch.read = new QSocketNotifier(socket, QSocketNotifier::Read, this);
        watch.write = new QSocketNotifier(socket, QSocketNotifier::Write, this);
        connect(watch.read, &QSocketNotifier::activated, this, &HttpServer::Run);
        connect(watch.write, &QSocketNotifier::activated, this, &HttpServer::Run);
    }
    return watch;
}

void HttpServer::DropStreamsGone() {
    std::erase_if(d->idleStreams, [](const auto& entry) {
        const std::shared_ptr<Exchange> idle = entry.second.lock();
        if (!idle || !idle->Suspended() || !idle->Stream())
            return true;
        switch (PeerAfterRequest(idle->PeerOf()->socket)) {
        case PeerSays::Nothing:
            return false;
        case PeerSays::Gone:
            idle->Stream()->Drop();
            return true;
        case PeerSays::More:
            // A client that sends after its request is not watched for leaving: its bytes
            // would wake the watch again and again. It is found gone on the stream's next event.
            return true;
        }
        return true;
    });
}

void HttpServer::Forget(qintptr socket) {
    const Watch watch = m_watched.take(socket);
    // It may be the one whose signal is being handled: it goes once that is over.
    for (QSocketNotifier* notifier : {watch.read, watch.write})
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
}

void HttpServer::StopTaking() {
    d->stopping = true;
    // Streams go on for as long as their clients stay: they end now, as answers do.
    for (const std::shared_ptr<Exchange>& exchange : d->Unfinished())
        if (ReplyStream* stream = exchange->Stream())
            stream->End();
    if (d->daemon && d->quiesced == MHD_INVALID_SOCKET) {
        d->quiesced = MHD_quiesce_daemon(d->daemon);
        if (d->quiesced != MHD_INVALID_SOCKET) {
            Forget(qintptr(d->quiesced));
            CloseSocket(std::exchange(d->quiesced, MHD_INVALID_SOCKET));
        }
    }
    if (d->exchanges.empty())
        QMetaObject::invokeMethod(this, &HttpServer::Drained, Qt::QueuedConnection);
}

void HttpServer::Stop() {
    m_slowSenders.stop();
    m_timeout.stop();
    if (!d->daemon)
        return;
    d->stopping = true;
    d->stopped = true;
    // The daemon cannot stop while a connection waits suspended: each gets its answer now,
    // and a stream is taken up to be closed.
    for (const std::shared_ptr<Exchange>& exchange : d->Unfinished()) {
        exchange->Answer(Stopping());
        exchange->Resume();
    }
    for (const qintptr socket : m_watched.keys())
        Forget(socket);
    MHD_stop_daemon(std::exchange(d->daemon, nullptr));
}

void HttpServer::DropSlowSenders() {
    const Clock::time_point now = Clock::now();
    for (Peer* peer : d->peers) {
        if (peer->busy || peer->dropped || now - peer->since <= RequestTime)
            continue;
        peer->dropped = true;
        ShutDown(peer->socket);
    }
}

} // namespace server
