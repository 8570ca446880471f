// How the panel's bytes leave it: at once and whole, or late and in pieces, with or without
// line ends, the way real panels and cables deliver them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <functional>

namespace sim {

struct Pacing {
    bool lineEnds = false; // "\r\n" after every "~" of an answer
    // Wait before every answer. Answers go one after another, as a slow panel works through
    // its frames: each waits this long after the one before it has gone (or after its own
    // frame, when nothing was waiting).
    int answerDelayMs = 0;
    bool chunks = false;   // split answers into pieces of random size...
    int chunkDelayMs = 20; // ...with a random wait of up to this long before each
};

// Hands queued bytes to a sink piece by piece, after each piece's delay, in the order queued.
class Pacer : public QObject {
    Q_OBJECT

public:
    using Sink = std::function<void(const QByteArray&)>;

    // The largest piece when answers are split.
    static constexpr qsizetype MaximumChunk = 8;

    Pacer(const Pacing& pacing, QRandomGenerator& random, Sink sink, QObject* parent = nullptr);

    // An answer, paced as set: line ends added, delayed, split.
    void QueueAnswer(const QByteArray& answer);
    // Bytes the panel sends of its own accord: split like answers, but without delay or line ends.
    void QueueUnsolicited(const QByteArray& bytes);

    bool IsIdle() const { return m_pieces.isEmpty(); }

signals:
    // Everything queued has gone to the sink.
    void Idle();

private:
    struct Piece {
        QByteArray bytes;
        int delayMs = 0;
    };

    void Queue(const QByteArray& bytes, int firstDelayMs);
    void SendFirstPiece();
    void ScheduleFirstPiece();

    Pacing m_pacing;
    QRandomGenerator& m_random;
    Sink m_sink;
    QList<Piece> m_pieces;
    QTimer m_timer;
};

} // namespace sim
