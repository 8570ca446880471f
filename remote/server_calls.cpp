#include "remote/server_calls.h"

#include "server/keys/keys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace remote {
namespace {

namespace keys = server::keys;

constexpr int DefaultHttpPort = 11111;
// An answer of the server's own paths is small; anything bigger is no answer of its.
constexpr qint64 AnswerLimit = 1 << 20;
// Nothing at all on the stream for this long (it sends a comment every 15 s): the server is
// gone, whatever the connection says.
constexpr int StreamSilenceMs = 45000;
constexpr int CommandSilenceMs = 30000;

// Set on a reply cut off for its length.
const char* const TooLong = "kelvaneTooLong";

QString BodyText(const QByteArray& body) {
    return QString::fromUtf8(body.left(200)).trimmed();
}

// An answer longer than any of the server's is cut off, so that whatever answers on the port
// holds no more than that of the program's memory.
QNetworkReply* Bounded(QNetworkReply* reply) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply](qint64 received, qint64) {
                         if (received <= AnswerLimit)
                             return;
                         reply->setProperty(TooLong, true);
                         reply->abort();
                     });
    return reply;
}

} // namespace

CallResult ResultOf(QNetworkReply& reply, bool alpaca) {
    CallResult result;
    if (reply.property(TooLong).toBool()) {
        result.kind = CallResult::Kind::Refused;
        result.failure = QStringLiteral("its answer is longer than any of kelvane-alpaca's");
        return result;
    }
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        result.failure = reply.errorString();
        return result;
    }
    result.body = reply.read(AnswerLimit);
    if (status.toInt() != 200) {
        result.kind = CallResult::Kind::Refused;
        const QString text = BodyText(result.body);
        result.failure = text.isEmpty()
                             ? QStringLiteral("HTTP %1").arg(status.toInt())
                             : QStringLiteral("HTTP %1: %2").arg(status.toInt()).arg(text);
        return result;
    }
    if (!alpaca) {
        result.kind = CallResult::Kind::Done;
        return result;
    }
    const QJsonObject answer = QJsonDocument::fromJson(result.body).object();
    if (!answer.contains(u"ErrorNumber")) {
        result.kind = CallResult::Kind::Refused;
        result.failure = QStringLiteral("not an Alpaca answer");
        return result;
    }
    result.errorNumber = answer[u"ErrorNumber"].toInt();
    result.value = answer[u"Value"];
    result.kind = result.errorNumber == 0 ? CallResult::Kind::Done : CallResult::Kind::Refused;
    if (result.errorNumber != 0)
        result.failure = answer[u"ErrorMessage"].toString();
    return result;
}

QStringList AnswersOf(const CallResult& result) {
    QStringList answers = result.value.toString().split(u'~');
    // Each answer is followed by "~": what follows the last one is empty.
    answers.removeLast();
    return answers;
}

ServerCalls::ServerCalls(QNetworkAccessManager& manager, const QUrl& server,
                         const QByteArray& origin)
    : m_manager(manager), m_server(server), m_origin(origin) {}

QNetworkReply* ServerCalls::GetState() const {
    QNetworkRequest request(m_server.resolved(QUrl(QStringLiteral("/kelvane/v1/state"))));
    request.setRawHeader(keys::OriginHeader, m_origin);
    return Bounded(m_manager.get(request));
}

QNetworkReply* ServerCalls::ListenToEvents(qint64 since) const {
    QUrl url = m_server.resolved(QUrl(QStringLiteral("/kelvane/v1/events")));
    url.setQuery(QStringLiteral("since=%1").arg(since));
    QNetworkRequest request(url);
    request.setRawHeader(keys::OriginHeader, m_origin);
    request.setRawHeader("Accept", "text/event-stream");
    request.setTransferTimeout(StreamSilenceMs);
    return m_manager.get(request);
}

QNetworkReply* ServerCalls::ConnectPanel() const {
    return Put(QStringLiteral("connected"), "Connected=true");
}

QNetworkReply* ServerCalls::DisconnectPanel() const {
    return Put(QStringLiteral("connected"), "Connected=false");
}

QNetworkReply* ServerCalls::SendFrames(const QString& frames) const {
    return Put(QStringLiteral("commandstring"),
               "Command=" + QUrl::toPercentEncoding(frames) + "&Raw=true");
}

QNetworkReply* ServerCalls::Put(const QString& member, const QByteArray& form) const {
    QNetworkRequest request(
        m_server.resolved(QUrl(QStringLiteral("/api/v1/covercalibrator/0/") + member)));
    request.setRawHeader(keys::OriginHeader, m_origin);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // The server answers once the panel has, or has not within its own time-out; a server
    // that holds a command for longer is stuck.
    request.setTransferTimeout(CommandSilenceMs);
    return Bounded(m_manager.put(request, form));
}

void SetUpForLocalServers(QNetworkAccessManager& manager) {
    manager.setProxy(QNetworkProxy::NoProxy);
    manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

void ForgetReplies(QNetworkAccessManager& manager, QObject* receiver) {
    for (QNetworkReply* reply : manager.findChildren<QNetworkReply*>())
        reply->disconnect(receiver);
}

std::optional<QUrl> ServerUrl(const QString& written) {
    const QString withScheme =
        written.contains(QStringLiteral("://")) ? written : QStringLiteral("http://") + written;
    QUrl url(withScheme, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != u"http" || url.host().isEmpty() ||
        !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment() ||
        (!url.path().isEmpty() && url.path() != u"/"))
        return std::nullopt;
    url.setPort(url.port(DefaultHttpPort));
    url.setPath(QString());
    return url;
}

} // namespace remote
