/*
 * Collects the bytes from a ">" on in m_partial, which is empty while no frame has begun and
 * carries an unfinished one over to the next Feed.
 */
#include "simulator/frame_parser.h"

namespace sim {

QList<QByteArray> FrameParser::Feed(QByteArrayView bytes) {
    QList<QByteArray> frames;
    for (const char byte : bytes) {
        // Tested before the length, so that even a sixth byte starts over: >SOOO>SOOO< gives one
        // >SOOO<.
        if (byte == '>') {
            m_partial = QByteArray(1, byte);
            continue;
        }
        if (m_partial.isEmpty())
            continue;
        m_partial.append(byte);
        if (m_partial.size() < FrameLength)
            continue;
        if (byte == '<')
            frames.append(m_partial);
        m_partial.clear();
    }
    return frames;
}

} // namespace sim
