// One HTTP request as the Alpaca side reads it, and the reply to it: plain Qt values, so that
// they cross from the HTTP thread to the thread that owns the panel and back.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace alpaca {

using Fields = QList<std::pair<QString, QString>>;

struct HttpCall {
    QByteArray method;
    // The path, decoded, without the query.
    QString path;
    // The query's fields, then, for a PUT, the form fields of the body.
    Fields query;
    Fields form;
};

struct HttpReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;

    static HttpReply Json(const QByteArray& body) {
        return {200, QByteArrayLiteral("application/json"), body};
    }
    static HttpReply Html(const QByteArray& body) {
        return {200, QByteArrayLiteral("text/html; charset=utf-8"), body};
    }
    // A request refused with an HTTP status and the reason as plain text.
    static HttpReply Refused(int status, const QString& reason) {
        return {status, QByteArrayLiteral("text/plain; charset=utf-8"), reason.toUtf8() + '\n'};
    }
    // A request that the protocol refuses as such.
    static HttpReply BadRequest(const QString& reason) { return Refused(400, reason); }
};

// Hands the reply back; called exactly once for each call.
using Replier = std::function<void(const HttpReply& reply)>;

} // namespace alpaca
