/*
 * Keeps a bounded run of traffic lines under consecutive numbers and writes a line as JSON. Add
 * numbers each new line and drops the oldest beyond the capacity; Find relies on the numbers
 * having no gaps.
 */
#include "alpaca/traffic_history.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace alpaca {

const TrafficLine& TrafficHistory::Add(bool sent, QStringView text, const QString& origin,
                                       qint64 msecs) {
    // Keeps the end of a long text and cuts its start: if MaxTextBytes were 100, a text of 130
    // would lose its first 30 characters and omitted would be 30.
    const qsizetype omitted = std::max<qsizetype>(0, text.size() - MaxTextBytes);
    m_lines.push_back({m_next++, msecs, sent, text.sliced(omitted).toLatin1(), omitted, origin});
    while (qsizetype(m_lines.size()) > m_capacity)
        m_lines.pop_front();
    return m_lines.back();
}

const TrafficLine* TrafficHistory::Find(qint64 number) const {
    if (number < Oldest() || number >= m_next)
        return nullptr;
    return &m_lines[std::size_t(number - Oldest())];
}

QByteArray LineJson(const TrafficLine& line) {
    QJsonObject object{
        {QStringLiteral("Number"), line.number},
        // In UTC proper (written with a "Z"), not in a zone that is UTC's equal ("+00:00").
        {QStringLiteral("Time"),
         QDateTime::fromMSecsSinceEpoch(line.msecs).toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("Direction"),
         line.sent ? QStringLiteral("sent") : QStringLiteral("received")},
        {QStringLiteral("Text"), QString::fromLatin1(line.text)},
        {QStringLiteral("Origin"), line.origin},
    };
    if (line.omitted > 0)
        object.insert(QStringLiteral("Omitted"), line.omitted);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace alpaca
