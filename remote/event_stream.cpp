/*
 * Take cuts the incoming bytes into lines and hands each to TakeLine, which gathers fields until a
 * blank line turns them into an event. An unfinished line waits in m_line and an unfinished event
 * in the other members, so a chunk may break off anywhere. Once the limit is passed, the reader
 * gives no more events.
 */
#include "remote/event_stream.h"

namespace remote {

QList<StreamEvent> EventStreamReader::Take(QByteArrayView bytes) {
    QList<StreamEvent> events;
    if (m_overflowed)
        return events;
    qsizetype start = 0;
    // With "data: a\r" in one call and "\n" first in the next, that LF would otherwise read as a
    // blank line and end the event too early.
    if (m_afterCr && !bytes.isEmpty() && bytes.front() == '\n')
        start = 1;
    m_afterCr = false;
    for (qsizetype at = start; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c != '\r' && c != '\n')
            continue;
        m_line += bytes.sliced(start, at - start);
        TakeLine(m_line, events);
        m_line.clear();
        if (c == '\r') {
            if (at + 1 == bytes.size())
                m_afterCr = true;
            else if (bytes[at + 1] == '\n')
                ++at;
        }
        start = at + 1;
    }
    m_line += bytes.sliced(start);
    // The open line counts as well, so a stream that never ends a line still meets the limit.
    if (m_eventBytes + m_line.size() > m_limit) {
        m_overflowed = true;
        m_line.clear();
        m_data.clear();
    }
    return m_overflowed ? QList<StreamEvent>() : events;
}

void EventStreamReader::TakeLine(QByteArrayView line, QList<StreamEvent>& events) {
    if (line.isEmpty()) {
        if (m_hasData) {
            if (m_data.endsWith('\n'))
                m_data.chop(1);
            events.append(
                {m_type.isEmpty() ? QStringLiteral("message") : m_type, m_data, m_lastId});
        }
        // m_lastId is left alone here: a later event without an ID of its own carries it on.
        m_type.clear();
        m_data.clear();
        m_hasData = false;
        m_eventBytes = 0;
        return;
    }
    m_eventBytes += line.size() + 1;
    if (m_eventBytes > m_limit) {
        m_overflowed = true;
        return;
    }
    if (line.front() == ':')
        return;
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView field = colon < 0 ? line : line.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : line.sliced(colon + 1);
    if (value.startsWith(' '))
        value = value.sliced(1);
    if (field == "event") {
        m_type = QString::fromUtf8(value);
    } else if (field == "data") {
        m_data += value;
        m_data += '\n';
        m_hasData = true;
    } else if (field == "id") {
        if (!value.contains('\0'))
            m_lastId = value.toByteArray();
    }
}

} // namespace remote
