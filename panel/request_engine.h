// The requests to the panel and their answers, with no event loop of its own: whoever owns the
// port hands it the bytes read and the time, and it says what to write, when it next needs the
// time again, and how each request ended. The Qt link and the INDI driver both run on it, so the
// rules of the line are written once: one request on the wire at a time, each answer's own time,
// the time a request may wait its turn, withdrawal, and which response answers what.
#pragma once

#include "panel/report.h"
#include "panel/requests.h"
#include "panel/response_reader.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <optional>

namespace panel {

// How a request ended.
struct RequestOutcome {
    enum class Kind {
        Answered,       // every awaited answer came
        NoAnswer,       // its frames went out, but an answer did not come in its time
        NotSent,        // its time to wait ran out while earlier requests held the line
        Withdrawn,      // taken back before its turn came: nothing was sent
        DeviceWentAway, // the device went away, or the port was closed, while it waited
        NotOpen,        // no port was open (or the panel was still settling): nothing was sent
        Invalid,        // a value the panel does not take: nothing was sent
    };

    Kind kind = Kind::NotOpen;
    Request request;
    int timeoutMs = 0;
    QStringList sent;
    QStringList answers;
    // NoAnswer: the frames whose answers did not come, in the order written.
    QStringList unanswered;
    // What the awaited answers reported.
    PanelReport report;

    bool Succeeded() const { return kind == Kind::Answered; }
    // NoAnswer: the first frame whose answer did not come (the first sent, when none is named).
    QString FirstUnanswered() const;
    // Why it failed: "no answer within 2000 ms" ("no answer to >SOOO< within 2000 ms" when one
    // of several frames went unanswered), "the device went away", "not open".
    QString Failure() const;
};

// A response as it came, and who asked for what was on the wire when its answer began.
struct HeardResponse {
    Response response;
    QString asker;
};

class RequestEngine {
public:
    using Ticket = quint64;

    struct Ended {
        Ticket ticket = 0;
        RequestOutcome outcome;
    };

    // What to write now: the frames of the request that is put on the wire.
    struct Writing {
        Ticket ticket = 0;
        QStringList frames;
        QString asker;
    };

    // `tailLimit` bounds the unfinished tail (0: any length). With `dropsDeadFragments`, an
    // unfinished response left when the request on the wire runs out of time is handed on as
    // it came and not put in front of the next answer.
    explicit RequestEngine(qsizetype tailLimit = 0, bool dropsDeadFragments = true);

    // Queues a request. Each of its answers may take `timeoutMs`, counted from the writing of
    // its frames or from the answer before; it may wait as long for its turn. A request the
    // panel does not take ends at once as Invalid.
    Ticket Add(const Request& request, int timeoutMs, qint64 nowMs, const QString& asker = {});
    // Takes a queued request back: it ends as Withdrawn. False once it has been written (or
    // ended).
    bool Withdraw(Ticket ticket);
    bool IsWritten(Ticket ticket) const;

    // The request to put on the wire now, if none is there and one waits: its frames count as
    // written at `nowMs`, and only answers that begin after the `unreadBytes` that the port
    // holds unread (and all that Take had) answer it. Requests whose time to wait ran out end
    // NotSent first.
    std::optional<Writing> NextWrite(qint64 nowMs, qint64 unreadBytes);
    // Writing the frames failed after `written` of them: the request ends as `kind`.
    void WriteFailed(RequestOutcome::Kind kind, qsizetype written);

    // Bytes from the port, in any chunking: the responses they complete, in order.
    QList<HeardResponse> Take(QByteArrayView bytes, qint64 nowMs);
    // The time is now: requests past their time end. What a dead fragment was is handed on.
    QList<HeardResponse> Advance(qint64 nowMs);
    // When Advance is next due; none when nothing waits for time.
    std::optional<qint64> NextDeadline() const;

    // Every request ends as `kind` (the port closed or the device went away).
    void EndAll(RequestOutcome::Kind kind);
    // The requests that have ended since the last call, in the order they ended.
    QList<Ended> TakeEnded();

    bool HasOnWire() const { return m_onWire.has_value(); }
    // Whether requests are queued or on the wire.
    bool IsIdle() const { return !m_onWire && m_waiting.empty(); }
    // Queued or on the wire, those that `matches` picks.
    template <typename Predicate> qsizetype Count(Predicate matches) const;
    const QString& Tail() const { return m_reader.Tail(); }
    qint64 Received() const { return m_reader.Received(); }

private:
    struct Waiting {
        Ticket ticket = 0;
        RequestOutcome outcome;
        QString asker;
        qint64 notAfterMs = 0;
    };
    struct OnWire {
        Waiting request;
        PendingAnswers answers;
        qint64 answerDueMs = 0;
    };
    struct AskerSince {
        qint64 from = 0;
        QString asker;
    };

    void End(Waiting&& request, RequestOutcome::Kind kind);
    void EndOnWire(RequestOutcome::Kind kind);
    void ExpireWaiting(qint64 nowMs);
    QList<HeardResponse> Heard(const QList<Response>& responses, qint64 nowMs);
    void NoteAsker(qint64 from, const QString& asker);
    QString AskerAt(qint64 position);

    ResponseReader m_reader;
    bool m_dropsDeadFragments;
    Ticket m_nextTicket = 1;
    std::deque<Waiting> m_waiting;
    std::optional<OnWire> m_onWire;
    QList<Ended> m_ended;
    // In order of position; none before the first still holds a response not yet handed on.
    QList<AskerSince> m_askers;
};

template <typename Predicate> qsizetype RequestEngine::Count(Predicate matches) const {
    qsizetype count = m_onWire && matches(m_onWire->request.outcome.request) ? 1 : 0;
    for (const Waiting& waiting : m_waiting)
        count += matches(waiting.outcome.request) ? 1 : 0;
    return count;
}

} // namespace panel
