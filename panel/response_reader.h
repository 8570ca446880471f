// The received text cut into responses, each read once, with a bound on the unfinished tail.
// Needs no event loop, so a front end that reads the port itself shares it.
#pragma once

#include "panel/report.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace panel {

// A response as it was cut from the received bytes, and what it says. Line ends that lead it
// close the answer before it on a panel that ends its answers with CR LF: it is read after them.
struct Response {
    // Without its "~", as it came.
    QString text;
    // Where it begins in the received bytes, counted from the first byte ever received: the
    // position of its first character after any line ends that lead it.
    qint64 begins = 0;
    // The character after its "*" (the letter of its code: 'L' for "*L01"), after any line ends
    // that lead it; null when no "*" and character start it.
    QChar code;
    // What it reports, read after any line ends that lead it (ReportOf).
    PanelReport report;

    // Whether line ends lead it. Read as it came, such a response starts with no code and
    // reports nothing.
    bool IsLedByLineEnds() const;

    friend bool operator==(const Response&, const Response&) = default;
};

// Reads a response, once: `at` is where its first character, line ends included, was received.
Response ReadResponse(const QString& text, qint64 at = 0);

class ResponseReader {
public:
    // At most this many characters of unfinished tail are kept (the newest); 0 keeps any amount.
    explicit ResponseReader(qsizetype tailLimit = 0) : m_tailLimit(tailLimit) {}

    // Bytes as the port hands them on, in any chunking, one character a byte: every response
    // that they complete, whole, read and in order. An empty read hands on the unfinished tail
    // as a "~" would.
    QList<Response> Take(QByteArrayView bytes);

    // The received text after the last "~".
    const QString& Tail() const { return m_tail; }
    // How many bytes have been taken so far: the position the next byte will have.
    qint64 Received() const { return m_received; }

private:
    QString m_tail;
    qint64 m_received = 0;
    qsizetype m_tailLimit;
};

} // namespace panel
