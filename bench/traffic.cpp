/*
 * Builds repeatable test traffic from a fixed cycle of sixteen responses, as text or as bytes, and
 * cuts text into uneven pieces. Nothing varies between runs, so their figures can be compared.
 */
#include "traffic.h"

#include <QRandomGenerator>
#include <array>

namespace bench {

QString MixedResponse(int i) {
    static const std::array<QString, 16> mix = {
        QStringLiteral("*L01OOO"), QStringLiteral("*B01128"),     QStringLiteral("*F01300"),
        QStringLiteral("*J01255"), QStringLiteral("*V01104"),     QStringLiteral("*Q01700"),
        QStringLiteral("*D01OOO"), QStringLiteral("*P01OOO"),     QStringLiteral("*B01007"),
        QStringLiteral("*O01OOO"), QStringLiteral("*C01OOO"),     QStringLiteral("*F01100"),
        QStringLiteral("*S01OOO"), QStringLiteral("\r\n*B01099"), QStringLiteral("*B"),
        QStringLiteral("noise!!"),
    };
    // Response 17 is entry 1 again, "*B01128".
    return mix[static_cast<size_t>(i) % mix.size()];
}

QString MixedStream(int count) {
    QString stream;
    for (int i = 0; i < count; ++i)
        stream += MixedResponse(i) + u'~';
    return stream;
}

QByteArray MixedBytes(qsizetype bytes) {
    QByteArray stream;
    // The last response starts below `bytes` and is at most ten bytes with its "~", so the spare
    // 16 avoid a reallocation.
    stream.reserve(bytes + 16);
    for (int i = 0; stream.size() < bytes; ++i)
        stream += MixedResponse(i).toLatin1() + '~';
    return stream;
}

QStringList CutIntoChunks(const QString& stream, int largest) {
    // The fixed seed makes the cuts repeat.
    QRandomGenerator sizes(7);
    QStringList chunks;
    for (qsizetype at = 0; at < stream.size();) {
        // The upper bound is exclusive, hence the + 1; a size of at least 1 keeps the loop moving.
        const qsizetype size = sizes.bounded(1, largest + 1);
        chunks.append(stream.mid(at, size));
        at += size;
    }
    return chunks;
}

} // namespace bench
