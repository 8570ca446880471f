// The received text cut into responses, with a bound on the unfinished tail. Needs no event
// loop, so a front end that reads the port itself shares it.
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace panel {

// A response as it was cut from the received bytes.
struct Response {
    // Without its "~", as it came.
    QString text;
    // Where it begins in the received bytes, counted from the first byte ever received: the
    // position of its first character after any line ends that lead it (those close the answer
    // before it on a panel that ends its answers with CR LF).
    qint64 begins = 0;

    friend bool operator==(const Response&, const Response&) = default;
};

class ResponseReader {
public:
    // At most this many characters of unfinished tail are kept (the newest); 0 keeps any amount.
    explicit ResponseReader(qsizetype tailLimit = 0) : m_tailLimit(tailLimit) {}

    // Bytes as the port hands them on, in any chunking, one character a byte: every response
    // that they complete, whole and in order. An empty read hands on the unfinished tail as a
    // "~" would.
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
