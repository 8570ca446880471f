// One listener of the server's event stream (Server-Sent Events): the state first, then every
// traffic line from where it asked, then each new line and each change of the state as they
// come. It keeps no copy of the traffic: it reads the history from its place in it, so that a
// listener costs the same however far behind it is, and one that falls too far behind is
// dropped.
#pragma once

#include "server/http_call.h"
#include "server/traffic_history.h"

#include <QByteArray>
#include <functional>
#include <optional>

namespace server {

class EventStream : public ReplyStream {
public:
    // How much of the traffic that came after it began a listener may leave untaken (as JSON)
    // before it is dropped: it does not read, and would otherwise hold the server's lines.
    static constexpr qint64 MaxWaitingBytes = 256 * 1024;

    // The state as JSON, given the number of the next line the stream will send.
    using StateJson = std::function<QByteArray(qint64 next)>;

    // From the line numbered `from` on: the oldest kept if it is gone, the next to come if it
    // is beyond. The history must outlive it.
    EventStream(const TrafficHistory& history, StateJson state, qint64 from);
    ~EventStream() override;

    // Runs once the stream is gone (its connection closed).
    void OnGone(std::function<void()> gone) { m_gone = std::move(gone); }

    QByteArray Pull(qsizetype max) override;

    // A line was added to the history; it takes this many bytes as JSON.
    void LineAdded(qint64 jsonBytes);
    // The state changed; it goes out after the lines that came before the change.
    void StateChanged();
    // A comment goes out, so that the connection shows it is alive.
    void KeepAlive();

private:
    // The next event to send; empty when nothing is due.
    QByteArray NextEvent();
    // Whether lines that came while it listened have left the history before it had them.
    // Lines it asked for from before that have left are passed over: it gets what is kept.
    bool LostLines();

    const TrafficHistory& m_history;
    StateJson m_state;
    std::function<void()> m_gone;
    // The number of the next line to send.
    qint64 m_next;
    // Lines from this number on came while it listened; earlier ones it asked for.
    qint64 m_liveFrom;
    // What the lines that came while it listened, and that it has not taken, take as JSON.
    qint64 m_waitingBytes = 0;
    // The state goes out once the lines before this number have.
    std::optional<qint64> m_stateAfter;
    bool m_keepAliveDue = false;
    // The event being sent, and how much of it has gone.
    QByteArray m_pending;
    qsizetype m_pendingSent = 0;
};

} // namespace server
