/*
 * Reaches a panel through a server: Reach asks for the server's state, OnReached opens the event
 * stream and then asks for the panel to be connected, and stream events become the link's signals.
 * Leave raises m_generation, and reply handlers pass the number they captured to IsCurrent before
 * acting, because a signal's receiver or a later Open may have ended their attempt. A stream lost
 * after attaching leads to Lost and timed retries, while a failed first attempt ends in
 * OpenFailed.
 */
#include "remote/attached_link.h"

#include <QNetworkReply>

namespace remote {

using Kind = panel::LinkState::Kind;

namespace {

// Why the server's panel is not connected, in the server's words; empty when it is.
QString NotConnectedReason(const ServerState& state) {
    if (state.connected)
        return {};
    // The fallback matters because an empty result means connected.
    return state.connection.isEmpty() ? QStringLiteral("not connected") : state.connection;
}

} // namespace

AttachedLink::AttachedLink(const QByteArray& origin, QObject* parent)
    : panel::Link(parent), m_origin(origin) {
    SetUpForLocalServers(m_manager);
    m_retry.setInterval(RetryIntervalMs);
    // While m_asking is set a try is still under way, so a slow server gets no second request
    // beside it.
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_asking)
            Reach(true);
    });
}

AttachedLink::~AttachedLink() {
    ForgetReplies(m_manager, this);
}

void AttachedLink::Open(const platform::PortInfo& port) {
    Leave();
    // An empty run makes OnReached treat the server as new, and -1 lets TakeTraffic accept line
    // numbers from 0 up.
    m_run.clear();
    m_lastLine = -1;
    m_state.port = port;
    m_calls.emplace(m_manager, QUrl(port.location), m_origin);
    SetState(Kind::Settling, false);
    Reach(false);
}

void AttachedLink::Close() {
    Leave();
    m_calls.reset();
    if (m_state.kind != Kind::NoPort)
        SetState(Kind::NoPort, false);
}

void AttachedLink::Leave() {
    ++m_generation;
    m_retry.stop();
    for (const QPointer<QNetworkReply>& reply : {m_asking, m_stream, m_command})
        if (reply) {
            // abort() emits finished at once; disconnecting first keeps this link's handlers out
            // of it, so the deletion they would have scheduled is done here.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
    m_commands.clear();
    m_stateHeard = false;
    m_panelConnected = false;
}

// On a retry (again is true) a failure leaves the state and the repeating timer as they are; only
// a readable state stops the timer and moves the link back to Settling.
void AttachedLink::Reach(bool again) {
    const quint64 generation = m_generation;
    QNetworkReply* reply = m_calls->GetState();
    m_asking = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, again] {
        reply->deleteLater();
        if (!IsCurrent(generation))
            return;
        const CallResult result = ResultOf(*reply, false);
        const std::optional<ServerState> state =
            result.kind == CallResult::Kind::Done ? ReadState(result.body) : std::nullopt;
        if (state) {
            m_retry.stop();
            if (again)
                SetState(Kind::Settling, true);
            OnReached(*state);
        } else if (!again) {
            Fail(result.kind == CallResult::Kind::Done
                     ? QStringLiteral("it answers, but not as kelvane-alpaca")
                     : result.failure);
        }
        // A try that fails changes nothing; the next one comes after the interval.
    });
}

// Listens from the next line on, so that nothing that connecting sends is missed; then connects
// as a holder of its own, which the server lets go of once this stream closes.
void AttachedLink::OnReached(const ServerState& state) {
    if (m_run.isEmpty()) {
        Listen(state.next);
    } else if (state.run == m_run) {
        Listen(m_lastLine >= 0 ? m_lastLine + 1 : state.next);
    } else {
        // The server started again: everything it keeps is new here.
        m_lastLine = -1;
        Listen(0);
    }
    m_run = state.run;
    m_panelConnected = false;
    const quint64 generation = m_generation;
    QNetworkReply* reply = m_calls->ConnectPanel();
    m_asking = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation] {
        reply->deleteLater();
        if (IsCurrent(generation))
            OnPanelConnected(ResultOf(*reply, true));
    });
}

void AttachedLink::OnPanelConnected(const CallResult& result) {
    if (result.kind != CallResult::Kind::Done) {
        Fail(QStringLiteral("it couldn't connect the panel: %1").arg(result.failure));
        return;
    }
    m_panelConnected = true;
    AttachedOnceReady();
}

void AttachedLink::Listen(qint64 since) {
    m_reader = EventStreamReader();
    const quint64 generation = m_generation;
    QNetworkReply* stream = m_calls->ListenToEvents(since);
    m_stream = stream;
    connect(stream, &QNetworkReply::readyRead, this, [this, generation] {
        if (IsCurrent(generation))
            TakeStreamBytes();
    });
    connect(stream, &QNetworkReply::finished, this, [this, stream, generation] {
        stream->deleteLater();
        if (IsCurrent(generation))
            OnStreamEnded(stream->errorString());
    });
}

void AttachedLink::TakeStreamBytes() {
    const QList<StreamEvent> events = m_reader.Take(m_stream->readAll());
    const quint64 generation = m_generation;
    for (const StreamEvent& event : events) {
        TakeEvent(event);
        // What a signal's receiver did may have left this server.
        if (!IsCurrent(generation))
            return;
    }
    // The abort leaves the generation alone, so the stream's finished handler still runs and
    // handles this as an ended stream.
    if (m_reader.Overflowed())
        m_stream->abort();
}

void AttachedLink::TakeEvent(const StreamEvent& event) {
    if (event.type == u"traffic") {
        if (const std::optional<TrafficLine> line = ReadTrafficLine(event.data))
            TakeTraffic(*line);
    } else if (event.type == u"state") {
        if (const std::optional<ServerState> state = ReadState(event.data))
            TakeState(*state);
    }
}

// A line replayed twice, as a reconnecting stream may, shows once.
void AttachedLink::TakeTraffic(const TrafficLine& line) {
    if (line.number <= m_lastLine)
        return;
    m_lastLine = line.number;
    if (line.sent)
        emit FrameSent(line.text, line.origin);
    else
        emit ResponseReceived(line.text, line.origin);
}

// While settling, a state event can complete the attach; later ones keep the kind Connected and
// change only the reason, which is empty while the panel is connected.
void AttachedLink::TakeState(const ServerState& state) {
    m_stateHeard = true;
    const quint64 generation = m_generation;
    emit Reported(state.report);
    if (!IsCurrent(generation))
        return;
    if (m_state.kind == Kind::Settling) {
        AttachedOnceReady();
        return;
    }
    // Attached: another client may disconnect the panel, or its device may go away.
    if (m_state.kind == Kind::Connected)
        SetState(Kind::Connected, m_state.reconnected, NotConnectedReason(state));
}

// Called after the connect reply and after a state event, which may come in either order;
// whichever comes second attaches the link.
void AttachedLink::AttachedOnceReady() {
    if (m_state.kind == Kind::Settling && m_stateHeard && m_panelConnected)
        SetState(Kind::Connected, m_state.reconnected);
}

void AttachedLink::OnStreamEnded(const QString& why) {
    // A stream that ends before the first attach is a failed opening. Once attached, or while
    // settling again after a loss, it counts as a loss and is retried.
    if (m_state.kind == Kind::Settling && !m_state.reconnected) {
        Fail(why);
        return;
    }
    GoneAway();
}

void AttachedLink::GoneAway() {
    // Copied first, because Leave empties the queue.
    const QStringList unsent = m_commands;
    Leave();
    SetState(Kind::Lost, false);
    for (const QString& frame : unsent)
        emit CommandNotSent(frame);
    m_retry.start();
}

void AttachedLink::Fail(const QString& why) {
    Leave();
    SetState(Kind::OpenFailed, false, why);
}

void AttachedLink::Send(const QString& frame) {
    if (m_state.kind != Kind::Connected) {
        emit CommandNotSent(frame);
        return;
    }
    m_commands.append(frame);
    SendNext();
}

void AttachedLink::SendNext() {
    // One request at a time keeps the frames in order: while A is under way, B and C wait, and A's
    // end sends B.
    if (m_command || m_commands.isEmpty())
        return;
    const QString frame = m_commands.takeFirst();
    const quint64 generation = m_generation;
    QNetworkReply* reply = m_calls->SendFrames(frame);
    m_command = reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply, generation, frame] {
        reply->deleteLater();
        if (IsCurrent(generation))
            OnCommandFinished(frame, ResultOf(*reply, true));
    });
}

void AttachedLink::OnCommandFinished(const QString& frame, const CallResult& result) {
    // The finished reply is only scheduled for deletion, so m_command would still point to it and
    // SendNext would send nothing.
    m_command = nullptr;
    const quint64 generation = m_generation;
    if (result.kind == CallResult::Kind::Refused)
        emit CommandRefused(frame, result.failure);
    else if (result.kind == CallResult::Kind::Unreachable)
        emit CommandNotSent(frame);
    if (IsCurrent(generation))
        SendNext();
}

void AttachedLink::SetState(Kind kind, bool reconnected, const QString& why) {
    panel::LinkState state;
    state.kind = kind;
    state.port = kind == Kind::NoPort ? platform::PortInfo() : m_state.port;
    state.reconnected = reconnected;
    state.throughServer = kind != Kind::NoPort;
    state.why = why;
    // An unchanged state is not announced, so repeated state events with the same reason stay
    // silent.
    if (state == m_state)
        return;
    // Stored before the signal, so that a receiver asking for the state sees the new one.
    m_state = state;
    emit StateChanged(m_state);
}

} // namespace remote
