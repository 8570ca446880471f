// The traffic kept for the server's clients: every frame written to the panel and every
// response received, numbered, with its time and who caused it. Bounded: the newest lines up
// to a number set at start, each line's text up to a fixed length.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <deque>
#include <optional>

namespace server {

struct TrafficLine {
    qint64 number = 0;
    // When it went or came: milliseconds since the epoch, UTC.
    qint64 msecs = 0;
    bool sent = false;
    // The frame or the response (without its "~"), one byte a character; at most
    // TrafficHistory::MaxTextBytes, the newest when a response was longer.
    QByteArray text;
    // How many characters of a longer response were left out in front.
    qint64 omitted = 0;
    // Who caused it, in words: "client 12 at 127.0.0.1", "the opening queries", "unasked".
    QString origin;
};

class TrafficHistory {
public:
    // A real response is a few characters; longer ones are noise, and the newest characters
    // are the ones worth keeping, as the link keeps them of an unfinished one.
    static constexpr qsizetype MaxTextBytes = 4096;

    // A history is one run of the server's: it gets a name of its own (eight hex digits),
    // which its clients see change when the server has started again.
    explicit TrafficHistory(qsizetype capacity);

    const QByteArray& Run() const { return m_run; }
    // The line's ID on the event stream: the run's name and its number ("3f2a9c01-14").
    QByteArray EventId(qint64 number) const;
    // The number of this run's line that an event ID names; none for another run's ID.
    std::optional<qint64> NumberOfEventId(QByteArrayView id) const;

    // Keeps the line, numbered Next(); the oldest goes once there are more than the capacity.
    const TrafficLine& Add(bool sent, QStringView text, const QString& origin, qint64 msecs);

    // The number the next line will get; lines are numbered from 1.
    qint64 Next() const { return m_next; }
    // The number of the oldest line kept; Next() when none is.
    qint64 Oldest() const { return m_next - qint64(m_lines.size()); }
    // The line with this number, if it is kept.
    const TrafficLine* Find(qint64 number) const;

private:
    qsizetype m_capacity;
    QByteArray m_run;
    std::deque<TrafficLine> m_lines;
    qint64 m_next = 1;
};

// The line as the clients read it: {"Number":7,"Time":"2026-12-15T23:59:59.123Z",
// "Direction":"sent","Text":">LOOO<","Origin":"client 12 at 127.0.0.1"}, with "Omitted" when
// characters were left out.
QByteArray LineJson(const TrafficLine& line);

} // namespace server
