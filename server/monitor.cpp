#include "server/monitor.h"

#include "server/event_stream.h"
#include "server/holder_name.h"
#include "server/keys/keys.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace server {
namespace {

template <typename T> QJsonValue OrNull(const std::optional<T>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// A line number as written: decimal digits, nothing else.
std::optional<qint64> LineNumber(QStringView text) {
    if (text.isEmpty() || text.size() > 18 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toLongLong();
}

} // namespace

Monitor::Monitor(const Device& device, qsizetype historyLines, QObject* parent)
    : QObject(parent), m_device(device), m_history(historyLines) {
    m_keepAlive.setInterval(KeepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this,
            [this] { TellListeners([](EventStream& listener) { listener.KeepAlive(); }); });
    m_keepAlive.start();
}

void Monitor::Record(bool sent, const QString& text, const QString& origin) {
    const TrafficLine& line =
        m_history.Add(sent, text, origin, QDateTime::currentMSecsSinceEpoch());
    if (!HasListeners())
        return;
    const qint64 jsonBytes = LineJson(line).size();
    TellListeners([jsonBytes](EventStream& listener) { listener.LineAdded(jsonBytes); });
}

void Monitor::Refresh() {
    // Nobody to tell: a listener that comes gets the state as it is then.
    if (!HasListeners())
        return;
    QJsonObject state = State();
    if (state == m_told)
        return;
    m_told = std::move(state);
    TellListeners([](EventStream& listener) { listener.StateChanged(); });
}

bool Monitor::HasListeners() {
    std::erase_if(m_listeners, [](const Listener& listener) { return listener.stream.expired(); });
    return !m_listeners.empty();
}

template <typename Tell> void Monitor::TellListeners(Tell tell) {
    if (!HasListeners())
        return;
    // A listener told may drop itself, and go with its connection; not while this runs.
    for (const Listener& weak : std::vector(m_listeners))
        if (const std::shared_ptr<EventStream> listener = weak.stream.lock())
            tell(*listener);
}

bool Monitor::Listening(const QString& holder) {
    HasListeners();
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [&holder](const Listener& listener) { return listener.holder == holder; });
}

QJsonObject Monitor::State() const {
    const DeviceFacts facts = m_device.Facts();
    const std::optional<int> code = m_device.FrequencyCode();
    const bool connected = m_device.PortConnected();
    return {
        {keys::Port, facts.port},
        {keys::Connected, connected},
        {keys::Connecting, m_device.PortConnecting()},
        {keys::Connection, facts.connection},
        // Who holds the panel, and who waits for it to connect.
        {keys::Holders, QJsonArray::fromStringList(m_device.Holders())},
        {keys::Waiting, QJsonArray::fromStringList(m_device.Waiting())},
        {keys::Report,
         QJsonObject{
             {keys::Id, OrNull(facts.report.id)},
             {keys::Firmware, OrNull(facts.report.firmware)},
             {keys::Brightness, OrNull(m_device.Brightness())},
             {keys::FrequencyCode, OrNull(code)},
             {keys::Frequency,
              code ? QJsonValue(panel::FrequencyName(*code)) : QJsonValue(QJsonValue::Null)},
             {keys::Light, OrNull(facts.report.lightOn)},
         }},
        // As Alpaca tells it, which is only while connected, and why it is Error.
        {keys::CalibratorState,
         connected ? QJsonValue(int(m_device.State())) : QJsonValue(QJsonValue::Null)},
        {keys::CalibratorError, connected && !m_device.Failure().isEmpty()
                                    ? QJsonValue(m_device.Failure())
                                    : QJsonValue(QJsonValue::Null)},
    };
}

QByteArray Monitor::StateJson(qint64 next) const {
    QJsonObject state = State();
    state.insert(keys::Next, next);
    state.insert(keys::Run, QString::fromLatin1(m_history.Run()));
    return QJsonDocument(state).toJson(QJsonDocument::Compact);
}

void Monitor::Handle(const HttpCall& call, const Replier& reply) {
    if (call.method != "GET")
        return reply(HttpReply::BadRequest(QStringLiteral("%1 is read with GET, not %2")
                                               .arg(call.path, QString::fromLatin1(call.method))));
    if (call.path == u"/kelvane/v1/state")
        return reply(HttpReply::Json(StateJson(m_history.Next())));
    if (call.path == u"/kelvane/v1/traffic")
        return reply(Traffic(call));
    if (call.path == u"/kelvane/v1/events")
        return reply(Events(call));
    reply(HttpReply::BadRequest(
        QStringLiteral("no such path: %1 (/kelvane/v1/ has state, traffic and events)")
            .arg(call.path)));
}

HttpReply Monitor::Traffic(const HttpCall& call) const {
    qint64 since = m_history.Oldest();
    if (const std::optional<QString> text = CallFields(call.query, false).Value(u"since"_s)) {
        const std::optional<qint64> number = LineNumber(*text);
        if (!number)
            return HttpReply::BadRequest(
                QStringLiteral("since must be a line number, not \"%1\"").arg(*text));
        since = std::max(*number, m_history.Oldest());
    }
    QByteArray lines;
    qint64 next = since;
    for (; next < m_history.Next() && next - since < MaxLinesPerAnswer; ++next)
        lines += (lines.isEmpty() ? "" : ",") + LineJson(*m_history.Find(next));
    const auto key = [](keys::Key name) {
        return '"' + QByteArray(name.data(), name.size()) + "\":";
    };
    return HttpReply::Json('{' + key(keys::Lines) + '[' + lines + "]," + key(keys::Next) +
                           QByteArray::number(std::min(next, m_history.Next())) + ',' +
                           key(keys::Oldest) + QByteArray::number(m_history.Oldest()) + '}');
}

HttpReply Monitor::Events(const HttpCall& call) {
    // Live lines only, unless the listener says where it left off: a browser reconnecting
    // names the last line it had, a client asks from a number.
    qint64 from = m_history.Next();
    const std::optional<QString> since = CallFields(call.query, false).Value(u"since"_s);
    // An ID this run never gave (another run's, from before the server started again) gets
    // the kept lines from the oldest: they are all new to it.
    if (!call.lastEventId.isEmpty()) {
        const std::optional<qint64> last = m_history.NumberOfEventId(call.lastEventId);
        from = last && *last < m_history.Next() ? *last + 1 : m_history.Oldest();
    } else if (since) {
        const std::optional<qint64> number = LineNumber(*since);
        if (!number)
            return HttpReply::BadRequest(
                QStringLiteral("since must be a line number, not \"%1\"").arg(*since));
        from = *number;
    }
    auto listener = std::make_shared<EventStream>(
        m_history, [this](qint64 next) { return StateJson(next); }, from);
    if (!HasListeners())
        m_told = State();
    // The page names itself in the query: a browser's event stream sends no headers of its own.
    HttpCall named = call;
    if (named.kelvaneOrigin.isEmpty() &&
        CallFields(call.query, false).Value(QStringLiteral("origin")) ==
            keys::Key(keys::PageOrigin))
        named.kelvaneOrigin = keys::PageOrigin;
    QString holder;
    if (HoldsWhileListening(named)) {
        holder = HolderName(named, std::nullopt);
        // Told once the stream has gone with its connection, outside the server's handling of it.
        listener->OnGone([self = QPointer<Monitor>(this), holder] {
            if (self)
                QTimer::singleShot(0, self, [self, holder] {
                    if (self && !self->Listening(holder))
                        emit self->LastStreamClosed(holder);
                });
        });
    }
    m_listeners.push_back({listener, holder});
    HttpReply reply{200, QByteArrayLiteral("text/event-stream; charset=utf-8"), {}, {}, listener};
    reply.headers = {{"Cache-Control", "no-cache"}};
    return reply;
}

} // namespace server
