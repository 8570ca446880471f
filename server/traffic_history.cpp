/*
 * Numbers each line as it is added and keeps the newest in a deque without gaps in the numbering,
 * so a line is found by subtraction, not by search. An event ID joins that number to the run's
 * random name, and an ID from another run yields no number. LineJson turns one line into compact
 * JSON.
 */
#include "server/traffic_history.h"

#include "server/keys/keys.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>

namespace server {

TrafficHistory::TrafficHistory(qsizetype capacity)
    : m_capacity(capacity),
      m_run(QByteArray::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, '0')) {
}

QByteArray TrafficHistory::EventId(qint64 number) const {
    return m_run + '-' + QByteArray::number(number);
}

std::optional<qint64> TrafficHistory::NumberOfEventId(QByteArrayView id) const {
    if (!id.startsWith(m_run) || id.size() <= m_run.size() + 1 || id[m_run.size()] != '-')
        return std::nullopt;
    const QByteArrayView digits = id.sliced(m_run.size() + 1);
    // Eighteen digits fit a qint64, so the conversion below can't overflow; the digit test also
    // refuses a sign or a space.
    if (digits.size() > 18 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return digits.toByteArray().toLongLong();
}

const TrafficLine& TrafficHistory::Add(bool sent, QStringView text, const QString& origin,
                                       qint64 msecs) {
    const qsizetype omitted = std::max<qsizetype>(0, text.size() - MaxTextBytes);
    // The end of the text is kept: of 5000 characters the first 904 go and 4096 stay.
    m_lines.push_back({m_next++, msecs, sent, text.sliced(omitted).toLatin1(), omitted, origin});
    while (qsizetype(m_lines.size()) > m_capacity)
        m_lines.pop_front();
    return m_lines.back();
}

const TrafficLine* TrafficHistory::Find(qint64 number) const {
    if (number < Oldest() || number >= m_next)
        return nullptr;
    // With 3 lines kept and m_next at 11, Oldest() is 8, so number 9 is at index 1.
    return &m_lines[std::size_t(number - Oldest())];
}

QByteArray LineJson(const TrafficLine& line) {
    QJsonObject object{
        {keys::Number, line.number},
        // In UTC proper (written with a "Z"), not in a zone that is UTC's equal ("+00:00").
        {keys::Time,
         QDateTime::fromMSecsSinceEpoch(line.msecs).toUTC().toString(Qt::ISODateWithMs)},
        {keys::Direction, QString(line.sent ? keys::Sent : keys::Received)},
        {keys::Text, QString::fromLatin1(line.text)},
        {keys::Origin, line.origin},
    };
    if (line.omitted > 0)
        object.insert(keys::Omitted, line.omitted);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace server
