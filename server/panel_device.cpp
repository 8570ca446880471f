/*
 * Turns the link's state changes and the outcomes of its requests into one shared connection and
 * one light state. Connect queues a waiter and opens the link, OnLinkState sends the status
 * request once the link is up, Greeted judges the outcome, and FinishConnecting makes the waiters
 * holders or tells them the failure. Light switches run beside this through Switch, and single
 * requests through Command. Connecting and switching share one generation counter: whoever starts
 * or ends such work raises it, and handlers made with UnlessReplaced before that do nothing.
 */
#include "server/panel_device.h"

#include "panel/values.h"
#include "platform/serial_control.h"
#include "server/keys/keys.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace server {
namespace {

// Who caused what the link hands on without a request's asker.
QString OriginOf(const QString& asker) {
    return asker.isEmpty() ? QString(keys::Unasked) : asker;
}

// The asker of the queries that connecting sends, whoever connected.
QString OpeningQueries() {
    return keys::OpeningQueries;
}

} // namespace

// The generation is copied when the handler is made, so ReplaceUnderWay must come before this
// call, not after. If Switch raises the count from 4 to 5, its handlers carry 5 and fall silent
// once anything makes it 6. The deduced return type also requires this definition to stand above
// its uses.
template <typename Handler> auto PanelDevice::UnlessReplaced(Handler handler) {
    return [this, generation = m_generation, handler](const auto& argument) {
        if (generation == m_generation)
            handler(argument);
    };
}

// A requester's link: the device sends the opening queries as a request of its own, so that
// connecting ends when they are answered, and a lost device stays lost until a client connects
// again, as Alpaca clients expect.
PanelDevice::PanelDevice(const QString& device, qint64 settleSeconds, bool keepOpen,
                         QObject* parent)
    : QObject(parent), m_device(device), m_link(panel::LinkProfile::Requester(settleSeconds)),
      m_keepOpen(keepOpen) {
    connect(&m_link, &panel::PanelLink::StateChanged, this, &PanelDevice::OnLinkState);
    connect(&m_link, &panel::PanelLink::FrameSent, this,
            [this](const QString& frame, const QString& asker) {
                emit Traffic(true, frame, OriginOf(asker));
            });
    connect(&m_link, &panel::PanelLink::ResponseReceived, this,
            [this](const QString& response, const QString& asker) {
                emit Traffic(false, response, OriginOf(asker));
            });
    // Brightness, FrequencyCode and Facts read the link's known values directly, so a new report
    // needs no copying here, just the signal.
    connect(&m_link, &panel::PanelLink::Reported, this, &PanelDevice::Changed);
}

bool PanelDevice::Connecting(const QString& holder) const {
    return std::any_of(m_waiters.begin(), m_waiters.end(),
                       [&holder](const Waiter& waiter) { return waiter.holder == holder; });
}

// A holder that called Connect twice has two waiters, each with its own completion, but is named
// once.
QStringList PanelDevice::Waiting() const {
    QStringList names;
    for (const Waiter& waiter : m_waiters)
        if (!names.contains(waiter.holder))
            names.append(waiter.holder);
    return names;
}

void PanelDevice::Connect(const QString& holder, const Completion& done) {
    if (m_connected) {
        if (!m_holders.contains(holder))
            SetHolders(m_holders + QStringList{holder});
        // With the panel connected, `done` runs inside this call, so a caller must be ready for it
        // before Connect returns.
        done(std::nullopt);
        return;
    }
    // Queued before the test of m_opening, so that a second client joins the opening under way and
    // is answered with the first, without opening the port again.
    m_waiters.append({holder, done});
    if (m_opening) {
        emit Changed();
        return;
    }
    // Must be set before Open: OnLinkState ignores Connected and OpenFailed while it is false.
    m_opening = true;
    m_lastFailure.clear();
    SetState(LightState::Unknown);
    // Keeps a late answer to an earlier light switch from overwriting the Unknown state just set.
    ReplaceUnderWay();
    m_link.Open(platform::PortInfo{m_device, m_device});
    emit Changed();
}

void PanelDevice::Disconnect(const QString& holder) {
    QList<Completion> givenUp;
    // Walks backwards so that takeAt doesn't shift entries still to be visited; prepend restores
    // the order in which they were queued.
    for (qsizetype i = m_waiters.size() - 1; i >= 0; --i)
        if (m_waiters[i].holder == holder)
            givenUp.prepend(m_waiters.takeAt(i).done);
    if (m_holders.contains(holder)) {
        QStringList holders = m_holders;
        holders.removeAll(holder);
        SetHolders(holders);
    }
    // Runs after the lists are updated and before the port may close, so a completion that
    // connects again is counted by CloseUnlessHeld.
    for (const Completion& done : givenUp)
        done(QStringLiteral("disconnected before the panel was connected"));
    CloseUnlessHeld();
    emit Changed();
}

void PanelDevice::CloseUnlessHeld() {
    if (!m_holders.isEmpty() || !m_waiters.isEmpty())
        return;
    // Keeping the port open applies to an established connection; an opening that nobody waits for
    // any more is given up either way.
    if (m_opening || (m_connected && !m_keepOpen))
        Close(QStringLiteral("disconnected before the panel was connected"));
}

QStringList PanelDevice::FreePort(const QString& by) {
    // Collected first, because Close empties both the holders and the waiters.
    QStringList losing = m_holders;
    for (const QString& waiting : Waiting())
        if (!losing.contains(waiting))
            losing.append(waiting);
    Close(QStringLiteral("the port was freed by %1").arg(by));
    // Set after Close, which clears it. Close has already announced the plain "not connected", so
    // the text with the reason needs the second announcement below.
    m_lastFailure = losing.isEmpty() ? QStringLiteral("the port was freed by %1").arg(by)
                                     : QStringLiteral("the port was freed by %1; %2 lost it")
                                           .arg(by, losing.join(QStringLiteral(", ")));
    AnnounceConnection();
    return losing;
}

void PanelDevice::Stop() {
    Close(QStringLiteral("the server is stopping"));
}

void PanelDevice::SetHolders(const QStringList& holders) {
    if (holders == m_holders)
        return;
    m_holders = holders;
    emit HoldersChanged(m_holders);
    emit Changed();
}

void PanelDevice::Close(const QString& whyConnectingEnds) {
    // The count is raised and both flags are dropped before the link closes, so answers still to
    // come and link states reported meanwhile can't continue the old connection.
    ReplaceUnderWay();
    m_opening = false;
    m_connected = false;
    m_lastFailure.clear();
    m_link.Close();
    SetHolders({});
    // The queue is emptied before the first completion runs, so one that calls Connect adds to a
    // new list and not to the one being walked.
    for (const Waiter& waiter : std::exchange(m_waiters, {}))
        waiter.done(whyConnectingEnds);
    AnnounceConnection();
}

void PanelDevice::OnLinkState(const panel::LinkState& state) {
    switch (state.kind) {
    case panel::LinkState::Kind::Connected:
        // An open link is not yet a connected device: m_connected waits for Greeted. Closing or
        // replacing the attempt meanwhile makes the outcome count for nothing.
        if (m_opening)
            connect(
                m_link.Start(panel::Request::Status(), AnswerTimeoutMs, OpeningQueries()),
                &panel::PanelRequest::Finished, this,
                UnlessReplaced([this](const panel::RequestOutcome& outcome) { Greeted(outcome); }));
        break;
    case panel::LinkState::Kind::OpenFailed:
        if (m_opening)
            FinishConnecting(QStringLiteral("couldn't open %1: code %2, %3")
                                 .arg(m_device)
                                 .arg(state.errorCode)
                                 .arg(platform::OpenErrorMeaning(state.errorCode)));
        break;
    case panel::LinkState::Kind::Lost:
        // Everyone loses the panel, and connects again once it is back.
        m_connected = false;
        ReplaceUnderWay();
        SetHolders({});
        // Needed even when nobody waits: it records the reason that ConnectionText shows.
        FinishConnecting(QStringLiteral("the device went away"));
        break;
    case panel::LinkState::Kind::NoPort:
    case panel::LinkState::Kind::Settling:
        break;
    }
    // Runs for each kind of state, since settling changes the text though nothing else is done for
    // it.
    AnnounceConnection();
}

// A panel that does not answer the opening queries is not there as far as its clients can
// tell: they are told so now rather than by failing flats later, and the port is closed.
void PanelDevice::Greeted(const panel::RequestOutcome& outcome) {
    if (outcome.Succeeded()) {
        // Set before FinishConnecting, so that completions already find the panel connected.
        m_connected = true;
        FinishConnecting(std::nullopt);
    } else {
        const QString why = outcome.kind == panel::RequestOutcome::Kind::NoAnswer
                                ? QStringLiteral("the panel does not answer: no answer to %1 "
                                                 "within %2 ms")
                                      .arg(outcome.FirstUnanswered())
                                      .arg(outcome.timeoutMs)
                                : outcome.Failure();
        ReplaceUnderWay();
        m_link.Close();
        FinishConnecting(why);
    }
    AnnounceConnection();
}

void PanelDevice::FinishConnecting(const std::optional<QString>& failure) {
    m_opening = false;
    if (failure)
        m_lastFailure = *failure;
    // Waiters A, B and A again make the holders A and B with a single HoldersChanged, and then all
    // three completions run. They run last, when Connected is already true for their holder.
    const QList<Waiter> waiters = std::exchange(m_waiters, {});
    if (!failure) {
        QStringList holders = m_holders;
        for (const Waiter& waiter : waiters)
            if (!holders.contains(waiter.holder))
                holders.append(waiter.holder);
        SetHolders(holders);
    }
    for (const Waiter& waiter : waiters)
        waiter.done(failure);
}

std::optional<int> PanelDevice::Brightness() const {
    const std::optional<double> brightness = m_link.Known().brightness;
    // A value outside the panel's range is no brightness it can have.
    if (!brightness || !panel::IsBrightness(qRound64(*brightness)))
        return std::nullopt;
    return qRound(*brightness);
}

std::optional<int> PanelDevice::FrequencyCode() const {
    const std::optional<qint64> code = m_link.Known().frequencyCode;
    if (!code || !panel::IsFrequencyCode(*code))
        return std::nullopt;
    return int(*code);
}

void PanelDevice::On(int brightness, const QString& asker) {
    Switch({panel::Request::LightOn(), panel::Request::SetBrightness(brightness)}, asker,
           LightState::Ready);
}

void PanelDevice::Off(const QString& asker) {
    Switch({panel::Request::LightOff()}, asker, LightState::Off);
}

// Leaving out `failure` clears the old reason, so a reason lasts no longer than its Error state.
// Both fields are set before Changed goes out, and setting the same pair again is silent.
void PanelDevice::SetState(LightState state, const QString& failure) {
    const bool changed = m_state != state || m_failure != failure;
    m_state = state;
    m_failure = failure;
    if (changed)
        emit Changed();
}

void PanelDevice::Switch(const QList<panel::Request>& requests, const QString& asker,
                         LightState done) {
    // The newer switch replaces whatever of the older one has not gone out yet.
    WithdrawSwitch();
    ReplaceUnderWay();
    SetState(LightState::NotReady);
    // Shared by the handlers of all the requests, which outlive this call. For On it starts at 2:
    // the first answer leaves 1 and the state NotReady, the second leaves 0 and sets Ready.
    auto waiting = std::make_shared<qsizetype>(requests.size());
    for (const panel::Request& request : requests) {
        panel::PanelRequest* started = m_link.Start(request, AnswerTimeoutMs, asker);
        m_switching.append(started);
        connect(started, &panel::PanelRequest::Finished, this,
                UnlessReplaced([this, waiting, done, asker](const panel::RequestOutcome& outcome) {
                    // The count is raised before the rest is withdrawn, so no outcome of the other
                    // requests can replace this Error or report a second failure.
                    if (!outcome.Succeeded()) {
                        // The first failure decides; the rest of the switch is not sent.
                        ReplaceUnderWay();
                        SetState(LightState::Error, outcome.Failure());
                        WithdrawSwitch();
                        emit SwitchFailed(asker, outcome.Failure());
                    } else if (--*waiting == 0) {
                        SetState(done);
                    }
                }));
    }
}

void PanelDevice::WithdrawSwitch() {
    // A QPointer turns null when its request is deleted, so requests already gone are skipped.
    for (const QPointer<panel::PanelRequest>& request : std::exchange(m_switching, {}))
        if (request)
            request->Withdraw();
}

void PanelDevice::SetFrequency(int code, const QString& asker, const Completion& done) {
    // Not wrapped in UnlessReplaced: a later switch or a closed port must not swallow the
    // completion the caller waits for.
    connect(m_link.Start(panel::Request::SetFrequency(code), AnswerTimeoutMs, asker),
            &panel::PanelRequest::Finished, this, [done](const panel::RequestOutcome& outcome) {
                done(outcome.Succeeded() ? std::nullopt : std::optional(outcome.Failure()));
            });
}

void PanelDevice::Command(const panel::Request& request, bool blind, const QString& asker,
                          const CommandCompletion& done) {
    panel::PanelRequest* started = m_link.Start(request, AnswerTimeoutMs, asker);
    // A blind command can end twice, when written and when finished. The first to come calls
    // `done` and sets the flag; the second finds it true and does nothing.
    auto answered = std::make_shared<bool>(false);
    const auto finish = [done, answered](const CommandResult& result) {
        if (!std::exchange(*answered, true))
            done(result);
    };
    if (blind)
        connect(started, &panel::PanelRequest::Written, this, [finish] { finish({}); });
    // A switch of the light that the panel confirms is what the calibrator's state tells,
    // unless a switch asked for since has taken over.
    const auto confirm = UnlessReplaced([this](panel::Request::Kind kind) {
        if (kind == panel::Request::Kind::On || kind == panel::Request::Kind::Off)
            SetState(kind == panel::Request::Kind::On ? LightState::Ready : LightState::Off);
    });
    connect(started, &panel::PanelRequest::Finished, this,
            [finish, confirm](const panel::RequestOutcome& outcome) {
                // A failed command leaves the light's state as it was and hands over the answers
                // that did arrive. On success the state is set before `finish`, so the caller's
                // completion sees the new one.
                if (!outcome.Succeeded())
                    return finish({outcome.Failure(), outcome.answers});
                confirm(outcome.request.kind);
                finish({std::nullopt, outcome.answers});
            });
}

// Compares with the last text sent, so it can be called after any step that might have changed the
// connection.
void PanelDevice::AnnounceConnection() {
    const QString text = ConnectionText();
    if (text == m_announced)
        return;
    m_announced = text;
    emit ConnectionChanged(text);
    emit Changed();
}

QString PanelDevice::ConnectionText() const {
    // The order matters: while a new attempt runs, the reason the last one failed is not shown.
    if (m_connected)
        return QStringLiteral("connected");
    if (m_opening)
        return m_link.State().kind == panel::LinkState::Kind::Settling
                   ? QStringLiteral("connecting: waiting for the panel to settle")
                   : QStringLiteral("connecting: asking the panel");
    return m_lastFailure.isEmpty() ? QStringLiteral("not connected")
                                   : QStringLiteral("not connected (%1)").arg(m_lastFailure);
}

DeviceFacts PanelDevice::Facts() const {
    return {m_device, ConnectionText(), m_link.Known()};
}

} // namespace server
