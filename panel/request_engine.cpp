#include "panel/request_engine.h"

#include <utility>

namespace panel {

QString RequestOutcome::FirstUnanswered() const {
    if (!unanswered.isEmpty())
        return unanswered.constFirst();
    return sent.isEmpty() ? QString() : sent.constFirst();
}

QString RequestOutcome::Failure() const {
    switch (kind) {
    case Kind::Answered:
        return {};
    case Kind::NoAnswer:
        // Of several frames, the one that went unanswered is what tells a slow panel from a
        // silent one.
        if (sent.size() > 1 && !unanswered.isEmpty())
            return QStringLiteral("no answer to %1 within %2 ms")
                .arg(FirstUnanswered())
                .arg(timeoutMs);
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

RequestEngine::RequestEngine(qsizetype tailLimit, bool dropsDeadFragments)
    : m_reader(tailLimit), m_dropsDeadFragments(dropsDeadFragments) {}

RequestEngine::Ticket RequestEngine::Add(const Request& request, int timeoutMs, qint64 nowMs,
                                         const QString& asker) {
    Waiting waiting;
    waiting.ticket = m_nextTicket++;
    waiting.outcome.request = request;
    waiting.outcome.timeoutMs = timeoutMs;
    waiting.asker = asker;
    waiting.notAfterMs = nowMs + timeoutMs;
    const Ticket ticket = waiting.ticket;
    if (!request.IsValid())
        End(std::move(waiting), RequestOutcome::Kind::Invalid);
    else
        m_waiting.push_back(std::move(waiting));
    return ticket;
}

bool RequestEngine::Withdraw(Ticket ticket) {
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (it->ticket != ticket)
            continue;
        Waiting withdrawn = std::move(*it);
        m_waiting.erase(it);
        End(std::move(withdrawn), RequestOutcome::Kind::Withdrawn);
        return true;
    }
    return false;
}

bool RequestEngine::IsWritten(Ticket ticket) const {
    return m_onWire && m_onWire->request.ticket == ticket;
}

std::optional<RequestEngine::Writing> RequestEngine::NextWrite(qint64 nowMs, qint64 unreadBytes) {
    ExpireWaiting(nowMs);
    if (m_onWire || m_waiting.empty())
        return std::nullopt;
    Waiting next = std::move(m_waiting.front());
    m_waiting.pop_front();
    // Whatever has arrived by now, read or not, began before the frames: no answer to them.
    const qint64 answersFrom = m_reader.Received() + unreadBytes;
    const Request request = next.outcome.request;
    next.outcome.sent = request.Frames();
    Writing writing{next.ticket, next.outcome.sent, next.asker};
    NoteAsker(answersFrom, next.asker);
    const qint64 answerDueMs = nowMs + next.outcome.timeoutMs;
    m_onWire.emplace(OnWire{std::move(next), PendingAnswers(request, answersFrom), answerDueMs});
    return writing;
}

void RequestEngine::WriteFailed(RequestOutcome::Kind kind, qsizetype written) {
    if (!m_onWire)
        return;
    m_onWire->request.outcome.sent = m_onWire->request.outcome.sent.first(written);
    EndOnWire(kind);
}

QList<HeardResponse> RequestEngine::Take(QByteArrayView bytes, qint64 nowMs) {
    return Heard(m_reader.Take(bytes), nowMs);
}

QList<HeardResponse> RequestEngine::Heard(const QList<Response>& responses, qint64 nowMs) {
    QList<HeardResponse> heard;
    heard.reserve(responses.size());
    for (const Response& response : responses) {
        heard.append({response, AskerAt(response.begins)});
        if (!m_onWire || !m_onWire->answers.Take(response))
            continue;
        if (m_onWire->answers.IsComplete()) {
            EndOnWire(RequestOutcome::Kind::Answered);
            continue;
        }
        // Frames written together are answered one after the other: each answer gets its
        // full time from the one before.
        m_onWire->answerDueMs = nowMs + m_onWire->request.outcome.timeoutMs;
    }
    return heard;
}

QList<HeardResponse> RequestEngine::Advance(qint64 nowMs) {
    // The request on the wire first: when it and one behind it run out together, its failure
    // is the one that tells why.
    const bool runsOut = m_onWire && nowMs >= m_onWire->answerDueMs;
    if (runsOut)
        EndOnWire(RequestOutcome::Kind::NoAnswer);
    ExpireWaiting(nowMs);
    if (!runsOut || !m_dropsDeadFragments || m_reader.Tail().isEmpty())
        return {};
    // An answer cut short never completes: glued to the next one, it would cost that one too.
    // An empty read hands the fragment on as it came.
    return Heard(m_reader.Take({}), nowMs);
}

std::optional<qint64> RequestEngine::NextDeadline() const {
    std::optional<qint64> next;
    if (m_onWire)
        next = m_onWire->answerDueMs;
    for (const Waiting& waiting : m_waiting)
        if (!next || waiting.notAfterMs < *next)
            next = waiting.notAfterMs;
    return next;
}

void RequestEngine::EndAll(RequestOutcome::Kind kind) {
    if (m_onWire)
        EndOnWire(kind);
    for (Waiting& waiting : std::exchange(m_waiting, {}))
        End(std::move(waiting), kind);
}

QList<RequestEngine::Ended> RequestEngine::TakeEnded() {
    return std::exchange(m_ended, {});
}

void RequestEngine::End(Waiting&& request, RequestOutcome::Kind kind) {
    request.outcome.kind = kind;
    m_ended.append({request.ticket, std::move(request.outcome)});
}

void RequestEngine::EndOnWire(RequestOutcome::Kind kind) {
    OnWire ended = std::move(*m_onWire);
    m_onWire.reset();
    RequestOutcome& outcome = ended.request.outcome;
    outcome.answers = ended.answers.Answers();
    if (kind == RequestOutcome::Kind::Answered)
        outcome.report = ended.answers.Report();
    else if (kind == RequestOutcome::Kind::NoAnswer)
        outcome.unanswered = ended.answers.Unanswered();
    // What arrives from now on came while no request was on the wire.
    NoteAsker(m_reader.Received(), QString());
    End(std::move(ended.request), kind);
}

void RequestEngine::ExpireWaiting(qint64 nowMs) {
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        if (nowMs < it->notAfterMs) {
            ++it;
            continue;
        }
        Waiting expired = std::move(*it);
        it = m_waiting.erase(it);
        End(std::move(expired), RequestOutcome::Kind::NotSent);
    }
}

void RequestEngine::NoteAsker(qint64 from, const QString& asker) {
    m_askers.append({from, asker});
    // Every response still to come begins in the unfinished tail or after it.
    const qint64 tailBegins = m_reader.Received() - m_reader.Tail().size();
    while (m_askers.size() > 1 && m_askers[1].from <= tailBegins)
        m_askers.removeFirst();
}

QString RequestEngine::AskerAt(qint64 position) {
    // Responses come in order: those before the one that holds this position are done with.
    while (m_askers.size() > 1 && m_askers[1].from <= position)
        m_askers.removeFirst();
    if (m_askers.isEmpty() || m_askers.constFirst().from > position)
        return QString();
    return m_askers.constFirst().asker;
}

} // namespace panel
