#include "panel/response_framer.h"

#include <utility>

namespace panel {

QStringList CutResponses(QString& readBuffer, QStringView chunk) {
    QStringList responses;
    qsizetype pieceStart = 0;
    for (qsizetype at = chunk.indexOf(ResponseDelimiter); at >= 0;
         at = chunk.indexOf(ResponseDelimiter, pieceStart)) {
        QString response = std::exchange(readBuffer, QString());
        response.append(chunk.sliced(pieceStart, at - pieceStart));
        if (!response.isEmpty())
            responses.append(std::move(response));
        pieceStart = at + 1;
    }
    const bool leavesOpenTail = !chunk.isEmpty() && chunk.back() != ResponseDelimiter;
    if (leavesOpenTail) {
        readBuffer.append(chunk.sliced(pieceStart));
    } else if (!readBuffer.isEmpty()) {
        responses.append(std::exchange(readBuffer, QString()));
    }
    return responses;
}

} // namespace panel
