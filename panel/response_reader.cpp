#include "panel/response_reader.h"

#include "panel/response_framer.h"

namespace panel {

QStringList ResponseReader::Take(QByteArrayView bytes) {
    QStringList responses = CutResponses(m_tail, QString::fromLatin1(bytes));
    // A device that streams without "~" would otherwise grow the tail without end; a real
    // response is short, so the newest characters are the ones worth keeping.
    if (m_tailLimit > 0 && m_tail.size() > m_tailLimit)
        m_tail.remove(0, m_tail.size() - m_tailLimit);
    return responses;
}

} // namespace panel
