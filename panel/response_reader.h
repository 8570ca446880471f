// The received text cut into responses, each read once, with a bound on the unfinished tail.
// Needs no event loop, so a front end that reads the port itself shares it.
#pragma once

#include "panel/report.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace panel {

// A response as it was cut from the received bytes, and what it says. An answer begins at its
// "*": what comes before it in the same response (the line ends of a panel that ends its
// answers with CR LF, a byte a panel sends as its port opens, line noise) is noise, and the
// answer is read after it.
struct Response {
    // Without its "~", as it came.
    QString text;
    // Where its answer begins in the received bytes, counted from the first byte ever
    // received: the position of its first "*", or of its first character when it has none.
    qint64 begins = 0;
    // The character after its first "*" (the letter of its code: 'L' for "*L01"); null when no
    // character follows a "*".
    QChar code;
    // What its answer reports, read from its first "*" (ReportOf).
    PanelReport report;
    // How many characters of noise come before its first "*" (0 when it has none).
    qsizetype leadingNoise = 0;

    // Where its first character was received.
    qint64 At() const { return begins - leadingNoise; }
    // Whether noise leads its answer. Read as it came, such a response starts with no code and
    // reports nothing.
    bool IsLedByNoise() const { return leadingNoise > 0; }

    friend bool operator==(const Response&, const Response&) = default;
};

// Reads a response, once: `at` is where its first character, noise included, was received.
Response ReadResponse(const QString& text, qint64 at = 0);

// The answer in the response that begins (its "*") at or after the position `from`: the
// response read from the first such "*"; none when it has none. Noise and answers that began
// before `from` are left out.
std::optional<Response> AnswerFrom(const Response& response, qint64 from);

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
