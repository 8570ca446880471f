/*
 * Drives a panel over one serial port, with a request queue that keeps at most one request on the
 * wire. Opening a port leads through Settle and Greet to Connected, the one state in which Start
 * queues a request. Received bytes go to the engine, which cuts them into responses and decides
 * which requests have ended. HandOn then emits the responses, and AfterEngine finishes the
 * requests, starts the next write and arms the deadline. A call that may end requests in the
 * engine therefore has to be followed by AfterEngine.
 */
#include "panel/panel_link.h"

#include "panel/frames.h"
#include "platform/ticks.h"

#include <algorithm>

namespace panel {

LinkProfile LinkProfile::Monitor() {
    LinkProfile profile;
    profile.settle = Settle::BusyWhenChosen;
    profile.reportsAfterLineEnds = false;
    profile.tailLimit = 0;
    profile.dropsDeadFragments = false;
    return profile;
}

LinkProfile LinkProfile::Requester(qint64 settleSeconds) {
    LinkProfile profile;
    profile.settleSeconds = settleSeconds;
    profile.sendsOpeningQueries = false;
    profile.reconnectsByItself = false;
    return profile;
}

PanelRequest::PanelRequest(const Request& request, int timeoutMs, const QString& asker,
                           QObject* parent)
    : QObject(parent), m_asker(asker) {
    m_outcome.request = request;
    m_outcome.timeoutMs = timeoutMs;
    // Runs on the first pass of the event loop. Until then AllSent and Finish put off Written and
    // Finished, so a request that fails inside Start still reaches a caller that connects
    // afterwards.
    QTimer::singleShot(0, this, [this] { m_eventLoopHasRun = true; });
}

bool PanelRequest::Withdraw() {
    if (m_written || m_finished)
        return false;
    // A queued request is ended by the engine, and the link's AfterEngine then calls Finish;
    // finishing it here alone would leave its frames waiting in the queue.
    if (m_link && m_ticket != 0)
        return m_link->Withdraw(m_ticket);
    Finish(RequestOutcome::Kind::Withdrawn);
    return true;
}

void PanelRequest::Queued(PanelLink* link, RequestEngine::Ticket ticket) {
    m_link = link;
    m_ticket = ticket;
}

void PanelRequest::AllSent() {
    m_written = true;
    if (m_eventLoopHasRun)
        emit Written();
    else
        QTimer::singleShot(0, this, &PanelRequest::Written);
}

void PanelRequest::Finish(RequestOutcome::Kind kind) {
    RequestOutcome outcome = m_outcome;
    outcome.kind = kind;
    Finish(outcome);
}

// The first outcome stands and later calls do nothing. The flag is set before Ended goes out, so a
// handler that leads back here cannot finish the request twice.
void PanelRequest::Finish(const RequestOutcome& outcome) {
    if (m_finished)
        return;
    m_finished = true;
    m_outcome = outcome;
    emit Ended();
    if (m_eventLoopHasRun)
        Announce();
    else
        QTimer::singleShot(0, this, &PanelRequest::Announce);
}

void PanelRequest::Announce() {
    emit Finished(m_outcome);
    deleteLater();
}

PanelLink::PanelLink(const LinkProfile& profile, QObject* parent)
    : Link(parent), m_profile(profile), m_engine(profile.tailLimit, profile.dropsDeadFragments) {
    m_clock.start();
    m_serial.setObjectName(QStringLiteral("comPort1"));
    connect(&m_serial, &platform::SerialControl::DataAvailable, this,
            [this] { TakeReceived(m_serial.ReadAll()); });
    connect(&m_serial, &platform::SerialControl::DeviceLost, this, &PanelLink::OnDeviceLost);
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &PanelLink::RetryLostDevice);
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, &PanelLink::Greet);
    // A coarse timer may fire up to 5% early, and a script's time-out is a promise.
    m_deadline.setSingleShot(true);
    m_deadline.setTimerType(Qt::PreciseTimer);
    connect(&m_deadline, &QTimer::timeout, this, &PanelLink::OnDeadline);
    m_writeNext.setSingleShot(true);
    m_writeNext.setInterval(0);
    connect(&m_writeNext, &QTimer::timeout, this, &PanelLink::WriteNext);
}

void PanelLink::Open(const platform::PortInfo& port) {
    m_retry.stop();
    m_settle.stop();
    m_serial.Close();
    FailRequests(RequestOutcome::Kind::DeviceWentAway);
    m_known = {};
    m_serial.SetSerialPort(port);
    if (!m_serial.Open()) {
        SetState({LinkState::Kind::OpenFailed, port, m_serial.LastErrorCode()});
        return;
    }
    Settle(false);
}

void PanelLink::Close() {
    m_retry.stop();
    m_settle.stop();
    m_serial.Close();
    FailRequests(RequestOutcome::Kind::DeviceWentAway);
    if (m_state.kind != LinkState::Kind::NoPort)
        SetState({});
}

// A requester with 0 seconds is greeted within this call, one with 2 starts a 2000 ms timer. The
// monitor blocks here, unless the port was reopened after a loss.
void PanelLink::Settle(bool reconnected) {
    SetState({LinkState::Kind::Settling, m_serial.SerialPort(), 0, reconnected});
    const bool busy = m_profile.settle == LinkProfile::Settle::BusyWhenChosen && !reconnected;
    if (busy || m_profile.settleSeconds <= 0) {
        // The window's wait after a port is chosen reads and handles nothing: a panel that
        // restarts on open gets its two seconds whatever the user does meanwhile.
        platform::Wait(m_profile.settleSeconds);
        Greet();
        return;
    }
    m_settle.start(static_cast<int>(m_profile.settleSeconds * 1000));
}

void PanelLink::Greet() {
    if (m_state.kind != LinkState::Kind::Settling)
        return;
    const LinkState settled = m_state;
    if (m_profile.sendsOpeningQueries)
        for (const QString& query : OpeningQueries())
            Write(query);
    // If the device is lost during the writes, OnDeviceLost has already set Lost; Connected must
    // not overwrite it, so the state has to be the one the queries started from.
    if (m_state == settled)
        SetState({LinkState::Kind::Connected, settled.port, 0, settled.reconnected});
}

// Goes past the request queue: the frame is written at once even while a request waits for its
// answer. Only Settling is turned away here; in other states a refusal by the port leads to
// CommandNotSent.
void PanelLink::Send(const QString& frame) {
    if (m_state.kind == LinkState::Kind::Settling) {
        emit CommandNotSent(frame);
        return;
    }
    Write(frame);
}

bool PanelLink::Write(const QString& frame, const QString& asker) {
    if (!m_serial.Write(frame)) {
        emit CommandNotSent(frame);
        return false;
    }
    emit FrameSent(frame, asker);
    return true;
}

PanelRequest* PanelLink::Start(const Request& request, int timeoutMs, const QString& asker) {
    auto* started = new PanelRequest(request, timeoutMs, asker, this);
    if (!request.IsValid()) {
        started->Finish(RequestOutcome::Kind::Invalid);
        return started;
    }
    if (m_state.kind != LinkState::Kind::Connected) {
        started->Finish(RequestOutcome::Kind::NotOpen);
        return started;
    }
    const RequestEngine::Ticket ticket = m_engine.Add(request, timeoutMs, Now(), asker);
    // The request is registered before WriteNext, which may end it at once. AfterEngine finds it
    // by ticket, and without the entry it would never finish.
    started->Queued(this, ticket);
    m_requests.insert(ticket, started);
    WriteNext();
    return started;
}

bool PanelLink::Withdraw(RequestEngine::Ticket ticket) {
    const bool withdrawn = m_engine.Withdraw(ticket);
    AfterEngine();
    return withdrawn;
}

void PanelLink::WriteNext() {
    if (!m_engine.HasOnWire() && !m_engine.IsIdle() && m_state.kind == LinkState::Kind::Connected)
        WriteFirstWaiting();
    AfterEngine();
}

void PanelLink::WriteFirstWaiting() {
    // Whatever has arrived by now, read or not, began before the frame: no answer to it. Where
    // reading hands bytes on at once (Windows), asking may end requests first; a request that
    // they end leaves the next one to the event loop rather than write inside this writing.
    m_writing = true;
    const qint64 unread = m_serial.BytesUnread();
    m_writing = false;
    if (m_state.kind != LinkState::Kind::Connected)
        return;
    if (const std::optional<RequestEngine::Writing> writing = m_engine.NextWrite(Now(), unread)) {
        const QPointer<PanelRequest> request = m_requests.value(writing->ticket);
        qsizetype written = 0;
        for (const QString& frame : writing->frames) {
            if (!Write(frame, writing->asker))
                break;
            ++written;
        }
        // If the second of three frames fails, written is 1 and the outcome lists only the first
        // as sent. When OnDeviceLost has already ended the request, nothing is on the wire and
        // WriteFailed does nothing.
        if (written < writing->frames.size())
            m_engine.WriteFailed(m_state.kind == LinkState::Kind::Lost
                                     ? RequestOutcome::Kind::DeviceWentAway
                                     : RequestOutcome::Kind::NotOpen,
                                 written);
        else if (request)
            request->AllSent();
        // The answer's time runs from the writing: the frames go out now.
        m_serial.Flush();
    }
}

void PanelLink::OnDeadline() {
    HandOn(m_engine.Advance(Now()));
    AfterEngine();
}

void PanelLink::AfterEngine() {
    bool ended = false;
    for (const RequestEngine::Ended& done : m_engine.TakeEnded()) {
        ended = true;
        if (const QPointer<PanelRequest> request = m_requests.take(done.ticket))
            request->Finish(done.outcome);
    }
    // WriteNext comes back through AfterEngine, which arms the deadline once nothing more has
    // ended; hence the return. While m_writing is set, the zero timer takes over, so that no write
    // starts inside another.
    if (ended && !m_engine.HasOnWire() && !m_engine.IsIdle()) {
        if (m_writing)
            m_writeNext.start();
        else
            WriteNext();
        return;
    }
    ArmDeadline();
}

void PanelLink::ArmDeadline() {
    const std::optional<qint64> due = m_engine.NextDeadline();
    if (!due) {
        m_deadline.stop();
        return;
    }
    // Most reads change no deadline: the timer stays as it is.
    if (m_deadline.isActive() && m_armedFor == *due)
        return;
    m_armedFor = *due;
    // A deadline at 5000 ms gives 300 ms when the clock reads 4700, and 0 when it reads 5200, so
    // an overdue one never yields a negative interval.
    m_deadline.start(static_cast<int>(std::max<qint64>(0, *due - Now())));
}

void PanelLink::TakeReceived(QByteArrayView bytes) {
    // HandOn comes first, so listeners hear a response before the AfterEngine here finishes the
    // request that it answers.
    HandOn(m_engine.Take(bytes, Now()));
    AfterEngine();
}

void PanelLink::HandOn(const QList<HeardResponse>& heard) {
    for (const HeardResponse& each : heard) {
        const Response& response = each.response;
        emit ResponseReceived(response.text, each.asker);
        // A response led by noise still goes out through ResponseReceived, but under the monitor's
        // profile it leaves m_known untouched and emits no Reported.
        const bool reports = m_profile.reportsAfterLineEnds || !response.IsLedByNoise();
        if (reports && !response.report.IsEmpty()) {
            m_known.Update(response.report);
            emit Reported(response.report);
        }
        platform::LoopYield();
    }
}

void PanelLink::SetState(const LinkState& state) {
    m_state = state;
    emit StateChanged(m_state);
}

void PanelLink::OnDeviceLost() {
    m_settle.stop();
    // Lost is set before the requests fail, so a handler that calls Start in reply gets NotOpen,
    // and a write broken off midway counts as DeviceWentAway.
    SetState({LinkState::Kind::Lost, m_serial.SerialPort()});
    FailRequests(RequestOutcome::Kind::DeviceWentAway);
    if (m_profile.reconnectsByItself)
        m_retry.start();
}

void PanelLink::RetryLostDevice() {
    // A failed try changes nothing; the next one comes after the interval.
    if (!m_serial.Open())
        return;
    m_retry.stop();
    m_known = {};
    Settle(true);
}

void PanelLink::FailRequests(RequestOutcome::Kind kind) {
    m_writeNext.stop();
    m_engine.EndAll(kind);
    AfterEngine();
}

} // namespace panel
