// The link to the panel: the serial port with the panel's line settings, the opening and
// settling of a port, the received text not yet cut into responses, and where the connection
// stands. It reports everything through signals and shows nothing itself.
#pragma once

#include "panel/link.h"
#include "panel/report.h"
#include "panel/request_engine.h"
#include "panel/requests.h"
#include "platform/serial_control.h"
#include "platform/serial_ports.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

namespace panel {

// How a link meets its panel; fixed for its life. Each front end takes one of the two profiles
// below and says so: the monitor's, for a person who watches every byte and drives the panel
// by hand, or the requester's, for a program that asks and waits for answers.
struct LinkProfile {
    enum class Settle {
        // Waits on a timer, handling events meanwhile; commands are not sent until it is over.
        OnTimer,
        // A port chosen by the user is waited for busily, reading and handling nothing; one
        // reopened by itself after a loss waits on a timer.
        BusyWhenChosen,
    };

    Settle settle = Settle::OnTimer;
    // How long the panel takes to settle after its port opens: two seconds for one that
    // restarts then, none for one that does not.
    qint64 settleSeconds = 2;
    // Whether the four opening queries go out once the panel has settled.
    bool sendsOpeningQueries = true;
    // Whether a device that went away is looked for again and reopened by itself.
    bool reconnectsByItself = true;
    // Whether a response that line ends lead reports what follows them (Reported), as a panel
    // that ends its answers with CR LF means it; otherwise it reports nothing, read as it came.
    // Requests find their answers after line ends either way.
    bool reportsAfterLineEnds = true;
    // At most this many characters of unfinished tail are kept; 0 keeps any amount.
    qsizetype tailLimit = 4096;
    // Whether an unfinished response is handed on as it came when the request on the wire runs
    // out of time, rather than kept in front of the next answer.
    bool dropsDeadFragments = true;

    // The window's: a port that the user chooses settles for two seconds in a busy wait, the
    // opening queries follow, a device that went away is reopened when it comes back, responses
    // report as they came, and the unfinished tail is kept whole, however long, until its "~".
    static LinkProfile Monitor();
    // kelvane-ctl's and kelvane-alpaca's: the panel settles on a timer for the given seconds,
    // the program asks for what it needs itself (no opening queries), a device that went away
    // stays lost until the program opens it again, responses report after their line ends,
    // and the unfinished tail is bounded.
    static LinkProfile Requester(qint64 settleSeconds);
};

class PanelLink;

// One request under way. It waits its turn (one request on the wire at a time), then its
// frames go out and it waits for its answers, each in its own time (RequestEngine). It finishes
// exactly once, never before the event loop has run, and is deleted after.
class PanelRequest : public QObject {
    Q_OBJECT

public:
    // `asker` says who asked, in the starter's words; the link hands it on with the request's
    // frames and the responses that came while it was on the wire.
    PanelRequest(const Request& request, int timeoutMs, const QString& asker, QObject* parent);

    const Request& Asked() const { return m_outcome.request; }
    const QString& Asker() const { return m_asker; }
    // Whether its frames have been handed to the port.
    bool IsWritten() const { return m_written; }
    // Takes the request back while its frames wait their turn: it finishes as Withdrawn and
    // they never go out. False, and nothing changes, once they have been written.
    bool Withdraw();

signals:
    // Every frame of it has been handed to the port; not before the event loop has run.
    void Written();
    void Finished(const panel::RequestOutcome& outcome);
    // At once when it ends, before Finished.
    void Ended();

private:
    friend class PanelLink;

    void Queued(PanelLink* link, RequestEngine::Ticket ticket);
    void AllSent();
    void Finish(RequestOutcome::Kind kind);
    void Finish(const RequestOutcome& outcome);
    void Announce();

    RequestOutcome m_outcome;
    QString m_asker;
    QPointer<PanelLink> m_link;
    RequestEngine::Ticket m_ticket = 0;
    bool m_written = false;
    bool m_finished = false;
    // Finished is held back until then, so that the caller can connect first.
    bool m_eventLoopHasRun = false;
};

// The link over a serial port of its own.
class PanelLink : public Link {
    Q_OBJECT

public:
    // How often a device that went away is tried again while it is still the chosen one.
    static constexpr int RetryIntervalMs = 1000;

    explicit PanelLink(const LinkProfile& profile, QObject* parent = nullptr);

    LinkState State() const override { return m_state; }
    const LinkProfile& Profile() const { return m_profile; }
    // The received text after the last "~", not yet a response.
    const QString& UnfinishedTail() const { return m_engine.Tail(); }
    // What the panel has reported since the port was opened, the latest of each.
    const PanelReport& Known() const { return m_known; }

    // Closes the port in use, if any, and opens the given one at the panel's line settings.
    // Once it is open, waits for the panel to settle, then sends the four opening queries back
    // to back, as its profile says.
    void Open(const platform::PortInfo& port) override;
    // Closes the port and forgets it: NoPort. Requests under way fail.
    void Close() override;

    // Writes one command frame as it stands. Without an open, settled port nothing is written,
    // and CommandNotSent says so.
    void Send(const QString& frame) override;

    // Sends the request's frames once the requests before it have finished, and waits, on the
    // event loop, for its answers: only answers that begin after its first frame was written
    // count, and each may take `timeoutMs` from the writing or from the answer before. The
    // request finishes with the outcome; connect to its Finished signal before returning to
    // the event loop. Requests wait their turn rather than pile frames onto a panel that is not
    // reading, and one that waits longer than `timeoutMs` for it is never sent. The asker (who
    // asked, in the caller's words) comes back with the traffic it causes.
    PanelRequest* Start(const Request& request, int timeoutMs = 2000, const QString& asker = {});

    // Bytes as the port hands them on, in any chunking: each response that they complete is
    // handed on whole and in order, and the rest is kept for the next bytes.
    void TakeReceived(QByteArrayView bytes);

private:
    friend class PanelRequest;

    void Settle(bool reconnected);
    void Greet();
    bool Write(const QString& frame, const QString& asker = {});
    void SetState(const LinkState& state);
    void OnDeviceLost();
    void RetryLostDevice();
    void FailRequests(RequestOutcome::Kind kind);
    // Puts the first waiting request on the wire, when none is there.
    void WriteNext();
    void WriteFirstWaiting();
    bool Withdraw(RequestEngine::Ticket ticket);
    void OnDeadline();
    void HandOn(const QList<HeardResponse>& heard);
    // Finishes the requests that the engine ended, and keeps the line going: the next request
    // goes out at once, once the bytes read so far have been taken, so that the panel waits for
    // no pass of the event loop between one answer and the next frame.
    void AfterEngine();
    void ArmDeadline();
    qint64 Now() const { return m_clock.elapsed(); }

    LinkProfile m_profile;
    platform::SerialControl m_serial;
    RequestEngine m_engine;
    PanelReport m_known;
    LinkState m_state;
    QTimer m_retry;
    QTimer m_settle;
    QTimer m_deadline;
    // The engine's deadline that m_deadline is running for.
    qint64 m_armedFor = 0;
    QTimer m_writeNext;
    // While the port is asked what it holds unread before a frame goes out.
    bool m_writing = false;
    QElapsedTimer m_clock;
    QHash<RequestEngine::Ticket, QPointer<PanelRequest>> m_requests;
};

} // namespace panel
