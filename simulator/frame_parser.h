// Gathers command frames out of received bytes, however the bytes are chunked on the way.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace sim {

// A frame is six bytes: ">" + four bytes + "<". Nothing else is checked here; what the frame
// means, and whether it means anything, is the panel's business.
inline constexpr qsizetype FrameLength = 6;

class FrameParser {
public:
    // Takes the next received bytes and returns every frame that they complete, in order.
    // Bytes outside a frame are dropped; a frame broken by a ">" starts over at that ">", and
    // one whose sixth byte is not "<" is dropped up to the next ">".
    QList<QByteArray> Feed(QByteArrayView bytes);

    // Forgets a frame that has begun but not ended.
    void Reset() { m_partial.clear(); }

private:
    QByteArray m_partial;
};

} // namespace sim
