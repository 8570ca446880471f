#include "alpaca/traffic_history.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace alpaca {

const TrafficLine& TrafficHistory::Add(bool sent, QStringView text, const QString& origin,
                                       qint64 msecs) {
    const qsizetype omitted = std::max<qsizetype>(0, text.size() - MaxTextBytes);
    TrafficLine line{m_next++, msecs, sent, text.sliced(omitted).toLatin1(), omitted, origin};
    m_bytesBefore.push_back(m_bytesTotal);
    m_bytesTotal += LineJson(line).size();
    m_lines.push_back(std::move(line));
    while (qsizetype(m_lines.size()) > m_capacity) {
        m_lines.pop_front();
        m_bytesBefore.pop_front();
    }
    return m_lines.back();
}

const TrafficLine* TrafficHistory::Find(qint64 number) const {
    if (number < Oldest() || number >= m_next)
        return nullptr;
    return &m_lines[std::size_t(number - Oldest())];
}

qint64 TrafficHistory::JsonBytesBefore(qint64 number) const {
    if (number >= m_next)
        return m_bytesTotal;
    if (number < Oldest())
        return m_bytesBefore.empty() ? m_bytesTotal : m_bytesBefore.front();
    return m_bytesBefore[std::size_t(number - Oldest())];
}

QByteArray LineJson(const TrafficLine& line) {
    QJsonObject object{
        {QStringLiteral("Number"), line.number},
        {QStringLiteral("Time"),
         QDateTime::fromMSecsSinceEpoch(line.msecs, Qt::UTC).toString(Qt::ISODateWithMs)},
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
