/*
 * Builds a listener's events one at a time, as the server pulls them. LineAdded, StateChanged and
 * KeepAlive queue nothing: they adjust a counter, a mark or a flag and wake the server, whose next
 * Pull lets NextEvent pick what is due. Lost lines are checked first, then come state, traffic and
 * keep-alive.
 */
#include "server/event_stream.h"

#include <algorithm>

namespace server {
namespace {

// A browser that loses the stream tries again after this long, and asks for what it missed.
const QByteArray Retry = QByteArrayLiteral("retry: 1000\n\n");

} // namespace

EventStream::EventStream(const TrafficHistory& history, StateJson state, qint64 from)
    // A number beyond the newest was never given: the listener follows from now.
    : m_history(history), m_state(std::move(state)),
      m_next(std::clamp(from, history.Oldest(), history.Next())), m_liveFrom(history.Next()),
      m_stateAfter(m_next), m_pending(Retry) {}

EventStream::~EventStream() {
    if (m_gone)
        m_gone();
}

QByteArray EventStream::Pull(qsizetype max) {
    // An event longer than max goes out over several pulls; the next is chosen only once it has
    // gone whole.
    if (m_pendingSent >= m_pending.size()) {
        m_pending = NextEvent();
        m_pendingSent = 0;
    }
    const QByteArray part = m_pending.mid(m_pendingSent, max);
    m_pendingSent += part.size();
    return part;
}

QByteArray EventStream::NextEvent() {
    if (Dropped() || Ended())
        return {};
    if (LostLines()) {
        Drop();
        return {};
    }
    if (m_stateAfter && m_next >= *m_stateAfter) {
        m_stateAfter.reset();
        return "event: state\ndata: " + m_state(m_next) + "\n\n";
    }
    if (m_next < m_history.Next()) {
        const TrafficLine* line = m_history.Find(m_next++);
        const QByteArray json = LineJson(*line);
        if (line->number >= m_liveFrom)
            m_waitingBytes -= json.size();
        return "event: traffic\nid: " + m_history.EventId(line->number) + "\ndata: " + json +
               "\n\n";
    }
    if (std::exchange(m_keepAliveDue, false))
        return QByteArrayLiteral(": keep-alive\n\n");
    return {};
}

bool EventStream::LostLines() {
    const qint64 oldest = m_history.Oldest();
    if (m_next >= oldest)
        return false;
    if (oldest > m_liveFrom)
        return true;
    m_next = oldest;
    if (m_stateAfter)
        m_stateAfter = std::max(*m_stateAfter, oldest);
    return false;
}

void EventStream::LineAdded(qint64 jsonBytes) {
    m_waitingBytes += jsonBytes;
    if (LostLines() || m_waitingBytes > MaxWaitingBytes)
        return Drop();
    Wake();
}

void EventStream::StateChanged() {
    // A mark already set stays: changes made before it is reached share one event, since m_state
    // is called only when that event is built.
    if (!m_stateAfter)
        m_stateAfter = m_history.Next();
    Wake();
}

void EventStream::KeepAlive() {
    m_keepAliveDue = true;
    Wake();
}

} // namespace server
