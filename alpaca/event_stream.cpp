#include "alpaca/event_stream.h"

#include "alpaca/monitor.h"

#include <algorithm>

namespace alpaca {
namespace {

// A browser that loses the stream tries again after this long, and asks for what it missed.
const QByteArray Retry = QByteArrayLiteral("retry: 1000\n\n");

} // namespace

EventStream::EventStream(const Monitor& monitor, qint64 from)
    // A number beyond the newest comes from before the server started again: its lines are
    // not these, and the listener follows from now.
    : m_monitor(monitor),
      m_next(std::clamp(from, monitor.History().Oldest(), monitor.History().Next())),
      m_liveFrom(monitor.History().Next()), m_stateAfter(m_next), m_pending(Retry) {}

QByteArray EventStream::Pull(qsizetype max) {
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
    const TrafficHistory& history = m_monitor.History();
    if (m_stateAfter && m_next >= *m_stateAfter) {
        m_stateAfter.reset();
        return "event: state\ndata: " + m_monitor.StateJson(m_next) + "\n\n";
    }
    if (m_next < history.Next()) {
        const TrafficLine* line = history.Find(m_next);
        if (!line) {
            // Lines it has not had are gone from the history: it cannot follow any more.
            Drop();
            return {};
        }
        ++m_next;
        return "event: traffic\nid: " + QByteArray::number(line->number) +
               "\ndata: " + LineJson(*line) + "\n\n";
    }
    if (std::exchange(m_keepAliveDue, false))
        return QByteArrayLiteral(": keep-alive\n\n");
    return {};
}

void EventStream::LineAdded() {
    const TrafficHistory& history = m_monitor.History();
    const qint64 waitingFrom = std::max(m_next, m_liveFrom);
    if (m_next < history.Oldest() ||
        history.JsonBytesBefore(history.Next()) - history.JsonBytesBefore(waitingFrom) >
            MaxWaitingBytes)
        return Drop();
    Wake();
}

void EventStream::StateChanged() {
    if (!m_stateAfter)
        m_stateAfter = m_monitor.History().Next();
    Wake();
}

void EventStream::KeepAlive() {
    m_keepAliveDue = true;
    Wake();
}

} // namespace alpaca
