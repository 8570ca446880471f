/*
 * Drives a serial port through opening, settling, loss and retry, and runs queued requests over it
 * one at a time. Start queues a request, WriteNext writes its frames, TakeReceived hands each
 * response to the request on the wire, and OnRequestEnded frees the line and schedules the next
 * WriteNext. Positions in the received bytes tie responses to requests and askers, so a late
 * answer to an earlier frame is not credited to a later one. Requests go out only while m_state is
 * Connected.
 */
#include "panel/panel_link.h"

#include "panel/frames.h"
#include "platform/ticks.h"

namespace panel {

LinkProfile LinkProfile::Monitor() {
    LinkProfile profile;
    profile.settle = Settle::BusyWhenChosen;
    profile.reportsAfterLineEnds = false;
    profile.tailLimit = 0;
    return profile;
}

LinkProfile LinkProfile::Requester(qint64 settleSeconds) {
    LinkProfile profile;
    profile.settleSeconds = settleSeconds;
    profile.sendsOpeningQueries = false;
    profile.reconnectsByItself = false;
    return profile;
}

QString RequestOutcome::Failure() const {
    switch (kind) {
    case Kind::Answered:
        return {};
    case Kind::NoAnswer:
        return QStringLiteral("no answer within %1 ms").arg(timeoutMs);
    case Kind::NotSent:
        return QStringLiteral("not sent within %1 ms: earlier commands still held the line")
            .arg(timeoutMs);
    case Kind::Withdrawn:
        return QStringLiteral("withdrawn before it was sent");
    case Kind::DeviceWentAway:
        return QStringLiteral("the device went away");
    case Kind::NotOpen:
        return QStringLiteral("not open");
    case Kind::Invalid:
        return QStringLiteral("not a value the panel takes");
    }
    return {};
}

// The zero timer fires on the first pass of the event loop; until then Written and Finished are
// posted instead of emitted, since the caller of Start has had no chance to connect.
PanelRequest::PanelRequest(const Request& request, int timeoutMs, const QString& asker,
                           QObject* parent)
    : QObject(parent), m_asker(asker) {
    m_outcome.request = request;
    m_outcome.timeoutMs = timeoutMs;
    QTimer::singleShot(0, this, [this] { m_eventLoopHasRun = true; });
    // A coarse timer may fire up to 5% early, and a script's time-out is a promise.
    m_deadline.setTimerType(Qt::PreciseTimer);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        // The deadline runs from construction, so time spent queued counts: a request still
        // waiting ends as NotSent, one already wired as NoAnswer.
        Finish(IsWritten() ? RequestOutcome::Kind::NoAnswer : RequestOutcome::Kind::NotSent);
    });
    m_deadline.start(timeoutMs);
}

bool PanelRequest::Withdraw() {
    if (IsWritten())
        return false;
    Finish(RequestOutcome::Kind::Withdrawn);
    return true;
}

// Filling m_pending is also what makes IsWritten() true, so from here on Withdraw refuses, even
// before the first frame is out.
void PanelRequest::Wire(qint64 answersFrom) {
    m_pending.emplace(m_outcome.request, answersFrom);
}

void PanelRequest::AllSent() {
    if (m_eventLoopHasRun)
        emit Written();
    else
        QTimer::singleShot(0, this, &PanelRequest::Written);
}

void PanelRequest::Take(const Response& response) {
    if (m_finished || !m_pending || !m_pending->Take(response))
        return;
    if (m_pending->IsComplete())
        Finish(RequestOutcome::Kind::Answered);
}

// The first ending wins and later calls do nothing, which lets a lost device, the deadline and a
// failed write all report the same request. Answers that came are kept for every kind of ending,
// the report only for Answered.
void PanelRequest::Finish(RequestOutcome::Kind kind) {
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    m_outcome.kind = kind;
    if (m_pending) {
        m_outcome.answers = m_pending->Answers();
        if (kind == RequestOutcome::Kind::Answered)
            m_outcome.report = m_pending->Report();
    }
    // Ended goes out synchronously so that the link frees the line at once; Finished may have to
    // wait for the event loop.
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
    : Link(parent), m_profile(profile), m_reader(profile.tailLimit) {
    m_serial.setObjectName(QStringLiteral("comPort1"));
    connect(&m_serial, &platform::SerialControl::DataAvailable, this,
            [this] { TakeReceived(m_serial.ReadAll()); });
    connect(&m_serial, &platform::SerialControl::DeviceLost, this, &PanelLink::OnDeviceLost);
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &PanelLink::RetryLostDevice);
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    connect(&m_settle, &QTimer::timeout, this, &PanelLink::Greet);
}

// Both timers stop first: a retry or settling left over from the previous port would otherwise act
// on the new one.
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
    // A link that already has no port stays silent, so closing twice emits StateChanged once.
    if (m_state.kind != LinkState::Kind::NoPort)
        SetState({});
}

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
    // The timer counts in milliseconds: 2 seconds become 2000.
    m_settle.start(static_cast<int>(m_profile.settleSeconds * 1000));
}

void PanelLink::Greet() {
    // Handlers of StateChanged may have moved the link on since settling began; the queries belong
    // only to a port that is still settling.
    if (m_state.kind != LinkState::Kind::Settling)
        return;
    const LinkState settled = m_state;
    if (m_profile.sendsOpeningQueries)
        for (const QString& query : OpeningQueries())
            Write(query);
    // A write can reveal that the device is gone and change the state; comparing with the copy
    // keeps Connected from overwriting Lost.
    if (m_state == settled)
        SetState({LinkState::Kind::Connected, settled.port, 0, settled.reconnected});
}

void PanelLink::Send(const QString& frame) {
    // While settling the port is already open and would accept the frame, so it is refused here;
    // with no open port the refusal comes from Write.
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
    // Requests refused here get their ending before Ended is connected and do not enter the queue;
    // Finished still reaches the caller from the event loop.
    if (!request.IsValid()) {
        started->Finish(RequestOutcome::Kind::Invalid);
        return started;
    }
    if (m_state.kind != LinkState::Kind::Connected) {
        started->Finish(RequestOutcome::Kind::NotOpen);
        return started;
    }
    connect(started, &PanelRequest::Ended, this, [this, started] { OnRequestEnded(started); });
    m_requests.append(started);
    WriteNext();
    return started;
}

void PanelLink::WriteNext() {
    if (m_onWire || m_requests.isEmpty() || m_state.kind != LinkState::Kind::Connected)
        return;
    // Whatever has arrived by now, read or not, began before the frame: no answer to it.
    const qint64 answersFrom = m_reader.Received() + m_serial.BytesUnread();
    // Where reading hands bytes on at once (Windows), that may have ended requests.
    if (m_onWire || m_requests.isEmpty() || m_state.kind != LinkState::Kind::Connected)
        return;
    // With 120 bytes read and 8 unread, answersFrom is 128: a response beginning at 125 answers
    // something earlier.
    PanelRequest* next = m_requests.constFirst();
    m_onWire = next;
    next->Wire(answersFrom);
    NoteAsker(answersFrom, next->Asker());
    for (const QString& frame : next->Asked().Frames()) {
        // If the device was lost during the write, FailRequests may have finished this request
        // already; the second Finish is then ignored, and next is still valid because its deletion
        // is deferred.
        if (!Write(frame, next->Asker())) {
            next->Finish(m_state.kind == LinkState::Kind::Lost
                             ? RequestOutcome::Kind::DeviceWentAway
                             : RequestOutcome::Kind::NotOpen);
            return;
        }
        next->Sent(frame);
    }
    next->AllSent();
}

void PanelLink::OnRequestEnded(PanelRequest* request) {
    m_requests.removeAll(request);
    // A request that ends while queued only leaves the list; the one on the wire keeps its place.
    if (m_onWire != request)
        return;
    m_onWire = nullptr;
    // What has been read by now came while it was on the wire. (Asking the port for what it
    // holds unread could hand bytes on here, inside the reading that ended the request.)
    NoteAsker(m_reader.Received(), QString());
    // Not from inside the reading that ended it: the next frames go out from the event loop.
    QTimer::singleShot(0, this, &PanelLink::WriteNext);
}

void PanelLink::NoteAsker(qint64 from, const QString& asker) {
    m_askers.append({from, asker});
    // Every response still to come begins in the unfinished tail or after it.
    const qint64 tailBegins = m_reader.Received() - m_reader.Tail().size();
    // The last mark at or before the tail must stay, as it names the asker of the response being
    // received. With marks at 60, 85 and 100 and a tail beginning at 90, only 60 goes.
    while (m_askers.size() > 1 && m_askers[1].from <= tailBegins)
        m_askers.removeFirst();
}

QString PanelLink::AskerAt(qint64 position) {
    // Responses come in order: those before the one that holds this position are done with.
    while (m_askers.size() > 1 && m_askers[1].from <= position)
        m_askers.removeFirst();
    // A position before the first mark belongs to no request, so its asker is empty.
    if (m_askers.isEmpty() || m_askers.constFirst().from > position)
        return QString();
    return m_askers.constFirst().asker;
}

void PanelLink::TakeReceived(QByteArrayView bytes) {
    for (const Response& response : m_reader.Take(bytes)) {
        emit ResponseReceived(response.text, AskerAt(response.begins));
        const bool reports = m_profile.reportsAfterLineEnds || !response.IsLedByLineEnds();
        if (reports && !response.report.IsEmpty()) {
            m_known.Update(response.report);
            emit Reported(response.report);
        }
        // m_onWire is looked up anew for each response, because Take can finish the request and
        // clear it through OnRequestEnded.
        if (m_onWire)
            m_onWire->Take(response);
        platform::LoopYield();
    }
}

void PanelLink::SetState(const LinkState& state) {
    // Stored before the signal, so a handler that calls State() sees the new state.
    m_state = state;
    emit StateChanged(m_state);
}

void PanelLink::OnDeviceLost() {
    m_settle.stop();
    // Lost is set before the requests fail, so a handler that starts another request gets NotOpen
    // and the queue sends nothing to the missing device.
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
    // Passing true makes the wait use the timer even under the busy profile, so the event loop is
    // not blocked by a device coming back.
    Settle(true);
}

void PanelLink::FailRequests(RequestOutcome::Kind kind) {
    // The list is emptied before the loop because each Finish reaches OnRequestEnded, which
    // removes from m_requests and would otherwise alter the list being walked.
    for (const QPointer<PanelRequest>& request : std::exchange(m_requests, {}))
        if (request)
            request->Finish(kind);
    m_onWire = nullptr;
}

} // namespace panel
