/*
 * Passes queued bytes to the sink piece by piece from one single-shot timer. Each piece's wait
 * starts when the one before it has gone, so delays add up: three whole answers queued together
 * with a 100 ms delay leave after about 100, 200 and 300 ms.
 */
#include "simulator/pacer.h"

#include <utility>

namespace sim {

Pacer::Pacer(const Pacing& pacing, QRandomGenerator& random, Sink sink, QObject* parent)
    : QObject(parent), m_pacing(pacing), m_random(random), m_sink(std::move(sink)) {
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &Pacer::SendFirstPiece);
}

void Pacer::QueueAnswer(const QByteArray& answer) {
    // An answer cut off before its "~" is cut off before its line end too.
    const bool lineEnd = m_pacing.lineEnds && answer.endsWith('~');
    Queue(lineEnd ? answer + "\r\n" : answer, m_pacing.answerDelayMs);
}

void Pacer::QueueUnsolicited(const QByteArray& bytes) {
    Queue(bytes, 0);
}

void Pacer::Queue(const QByteArray& bytes, int firstDelayMs) {
    if (bytes.isEmpty())
        return;
    const bool wasIdle = IsIdle();
    if (!m_pacing.chunks) {
        m_pieces.append({bytes, firstDelayMs});
    } else {
        for (qsizetype at = 0; at < bytes.size();) {
            // The upper end of bounded() is excluded, hence the + 1 for sizes 1 to 8; mid()
            // shortens the last piece to what is left.
            const auto size = static_cast<qsizetype>(m_random.bounded(1, int(MaximumChunk) + 1));
            const int wait = m_random.bounded(m_pacing.chunkDelayMs + 1);
            m_pieces.append({bytes.mid(at, size), at == 0 ? firstDelayMs + wait : wait});
            at += size;
        }
    }
    // Starting a timer that already runs would put off the piece that is waiting.
    if (wasIdle)
        ScheduleFirstPiece();
}

void Pacer::ScheduleFirstPiece() {
    m_timer.start(m_pieces.front().delayMs);
}

void Pacer::SendFirstPiece() {
    const QByteArray bytes = m_pieces.takeFirst().bytes;
    m_sink(bytes);
    if (IsIdle())
        emit Idle();
    else
        ScheduleFirstPiece();
}

} // namespace sim
