// The received text cut into responses, with a bound on the unfinished tail. Needs no event
// loop, so a front end that reads the port itself shares it.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace panel {

class ResponseReader {
public:
    // At most this many characters of unfinished tail are kept (the newest); 0 keeps any amount.
    explicit ResponseReader(qsizetype tailLimit = 0) : m_tailLimit(tailLimit) {}

    // Bytes as the port hands them on, in any chunking, one character a byte: every response
    // that they complete, whole and in order.
    QStringList Take(QByteArrayView bytes);

    // The received text after the last "~".
    const QString& Tail() const { return m_tail; }

private:
    QString m_tail;
    qsizetype m_tailLimit;
};

} // namespace panel
