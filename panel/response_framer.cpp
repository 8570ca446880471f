/*
 * Splits a chunk at its delimiters, joining the first piece to the tail kept from earlier chunks
 * and keeping an open last piece as the next tail.
 */
#include "panel/response_framer.h"

#include <utility>

namespace panel {

QStringList CutResponses(QString& readBuffer, QStringView chunk, QList<qsizetype>* begins) {
    QStringList responses;
    const auto handOn = [&](QString&& response, qsizetype begin) {
        responses.append(std::move(response));
        if (begins)
            begins->append(begin);
    };
    qsizetype pieceStart = 0;
    for (qsizetype at = chunk.indexOf(ResponseDelimiter); at >= 0;
         at = chunk.indexOf(ResponseDelimiter, pieceStart)) {
        // Must be worked out before the tail is taken: with "*B" in the tail and "01200~" as the
        // chunk, it is 0 - 2 = -2.
        const qsizetype begin = pieceStart - readBuffer.size();
        QString response = std::exchange(readBuffer, QString());
        response.append(chunk.sliced(pieceStart, at - pieceStart));
        if (!response.isEmpty())
            handOn(std::move(response), begin);
        pieceStart = at + 1;
    }
    const bool leavesOpenTail = !chunk.isEmpty() && chunk.back() != ResponseDelimiter;
    if (leavesOpenTail) {
        readBuffer.append(chunk.sliced(pieceStart));
    } else if (!readBuffer.isEmpty()) {
        // Reached only for an empty chunk, since a closing "~" has already emptied the tail in the
        // loop.
        const qsizetype begin = pieceStart - readBuffer.size();
        handOn(std::exchange(readBuffer, QString()), begin);
    }
    return responses;
}

} // namespace panel
