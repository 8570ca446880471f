// Reads a stream of Server-Sent Events as it arrives, in any chunking: each event whole and in
// order, with a bound on what one unfinished event may hold.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

namespace remote {

struct StreamEvent {
    // "message" when the event names no type.
    QString type;
    // The event's data lines, joined with line feeds.
    QByteArray data;
    // The last event ID that the stream gave, as it stands after this event.
    QByteArray id;

    friend bool operator==(const StreamEvent&, const StreamEvent&) = default;
};

class EventStreamReader {
public:
    // One event, its field names included, may hold at most this many bytes before its end;
    // a stream that sends more is broken (see Overflowed).
    explicit EventStreamReader(qsizetype eventLimit = 1 << 20) : m_limit(eventLimit) {}

    // Takes the bytes that came; returns the events they complete. A line ends at CR LF, LF or
    // a lone CR (one split between two chunks included); a blank line ends an event; comment
    // lines (starting with ":") and unknown fields are passed over.
    QList<StreamEvent> Take(QByteArrayView bytes);

    // The stream sent more than the limit without ending an event: nothing more is read.
    bool Overflowed() const { return m_overflowed; }

private:
    void TakeLine(QByteArrayView line, QList<StreamEvent>& events);

    qsizetype m_limit;
    QByteArray m_line;
    // Bytes of the event under way, its lines before m_line.
    qsizetype m_eventBytes = 0;
    QString m_type;
    QByteArray m_data;
    bool m_hasData = false;
    QByteArray m_lastId;
    // The last byte taken was a CR: a LF that comes first in the next bytes ends nothing.
    bool m_afterCr = false;
    bool m_overflowed = false;
};

} // namespace remote
