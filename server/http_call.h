// One HTTP request as the Alpaca side reads it, and the reply to it: plain Qt values, and for a
// reply that goes on for as long as the client stays, a stream that the server pulls from.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace server {

using Fields = QList<std::pair<QString, QString>>;

struct HttpCall {
    QByteArray method;
    // The path, decoded, without the query.
    QString path;
    // The query's fields, then, for a PUT, the form fields of the body.
    Fields query;
    Fields form;
    // The client's address, as the connection has it.
    QHostAddress peer;
    // The headers this server reads, as they came (empty when absent): which of Kelvane's own
    // clients is asking, and where a reconnecting event stream left off.
    QByteArray kelvaneOrigin;
    QByteArray lastEventId;
};

// The fields of one call: the query's names matched in any case, the form's exactly.
class CallFields {
public:
    CallFields(const Fields& fields, bool exactNames) : m_fields(fields), m_exact(exactNames) {}

    std::optional<QString> Value(const QString& name) const {
        const Qt::CaseSensitivity sensitivity = m_exact ? Qt::CaseSensitive : Qt::CaseInsensitive;
        for (const auto& [key, value] : m_fields)
            if (key.compare(name, sensitivity) == 0)
                return value;
        return std::nullopt;
    }

private:
    Fields m_fields;
    bool m_exact;
};

// The body of a reply that is written as it comes, for as long as the client stays (an event
// stream). The server pulls what is ready whenever the client can take more, and leaves the
// connection idle, holding up nothing, until the stream wakes it.
class ReplyStream {
public:
    virtual ~ReplyStream() = default;

    // Up to `max` bytes of what comes next; empty when nothing is ready now.
    virtual QByteArray Pull(qsizetype max) = 0;

    // Nothing more comes: once what is ready has gone, the reply ends as a reply ends.
    void End() {
        m_ended = true;
        Wake();
    }
    // The client is cut off at once, whatever it has not taken (a client that does not read).
    void Drop() {
        m_dropped = true;
        Wake();
    }
    bool Ended() const { return m_ended; }
    bool Dropped() const { return m_dropped; }

    // The server's: called whenever Pull has more to give, or the stream ended or dropped.
    void OnWake(std::function<void()> wake) { m_wake = std::move(wake); }

protected:
    void Wake() {
        if (m_wake)
            m_wake();
    }

private:
    std::function<void()> m_wake;
    bool m_ended = false;
    bool m_dropped = false;
};

struct HttpReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    // Headers beyond the content type.
    QList<std::pair<QByteArray, QByteArray>> headers;
    // When set, the body comes from this stream, and `body` is not sent.
    std::shared_ptr<ReplyStream> stream;

    static HttpReply Json(const QByteArray& body) {
        return {200, QByteArrayLiteral("application/json"), body, {}, {}};
    }
    // A request refused with an HTTP status and the reason as plain text.
    static HttpReply Refused(int status, const QString& reason) {
        return {
            status, QByteArrayLiteral("text/plain; charset=utf-8"), reason.toUtf8() + '\n', {}, {}};
    }
    // A request that the protocol refuses as such.
    static HttpReply BadRequest(const QString& reason) { return Refused(400, reason); }
};

// Hands the reply back; called exactly once for each call.
using Replier = std::function<void(const HttpReply& reply)>;

// What answers the calls that reach a path: the server's own paths, a protocol served on them.
class CallHandler {
public:
    virtual ~CallHandler() = default;
    // Answers the call, at once or, for calls that wait for the panel, later.
    virtual void Handle(const HttpCall& call, const Replier& reply) = 0;
};

} // namespace server
