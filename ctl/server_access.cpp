#include "ctl/server_access.h"

#include "ctl/report.h"
#include "server/keys/keys.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

namespace ctl {
namespace {

// Reaching the server and connecting its panel: the panel settles and answers its opening
// queries meanwhile, each in the server's own time.
constexpr int OpenTimeoutMs = 30000;

// Leaves the frames, answers and report empty, so the session records no exchange unless the
// caller fills in what was sent.
Ran Failure(ExitStatus status, const QString& why) {
    Ran ran;
    ran.status = status;
    ran.failure = why;
    return ran;
}

// How the server's refusal of a request reads for a script: its time-outs and a panel gone
// away end the run as they would on the port.
Ran Refused(const remote::CallResult& result, const QString& frames) {
    const QString& why = result.failure;
    if (result.errorNumber == remote::NotConnectedError)
        return Failure(DeviceWentAway,
                       QStringLiteral("the server's panel is not connected (%1)").arg(why));
    // The panel's failure arrives as words, so these tests depend on the server's wording. "no
    // answer within 2000 ms" loses its first 9 characters and becomes "no answer to", the frames
    // and then " within 2000 ms".
    if (result.errorNumber == remote::DriverError) {
        if (why.startsWith(u"no answer"))
            return Failure(NoAnswer, QStringLiteral("no answer to %1%2")
                                         .arg(frames, why.mid(QStringView(u"no answer").size())));
        if (why.startsWith(u"not sent within"))
            return Failure(NoAnswer, QStringLiteral("%1 %2").arg(frames, why));
        if (why == u"the device went away")
            return Failure(DeviceWentAway, why);
    }
    return Failure(Failed, QStringLiteral("the server refused %1: %2").arg(frames, why));
}

} // namespace

ServerAccess::ServerAccess(const QUrl& server, bool verbose)
    : m_calls(m_manager, server, server::keys::CtlOrigin), m_verbose(verbose) {
    remote::SetUpForLocalServers(m_manager);
}

Ran ServerAccess::Open() {
    const std::optional<remote::CallResult> reached =
        Await(m_calls.GetState(), false, OpenTimeoutMs);
    if (!reached || reached->kind != remote::CallResult::Kind::Done)
        return Failure(PortWouldNotOpen,
                       QStringLiteral("couldn't reach the server: %1")
                           .arg(reached ? reached->failure : QStringLiteral("no answer")));
    const std::optional<remote::ServerState> state = remote::ReadState(reached->body);
    if (!state)
        return Failure(PortWouldNotOpen,
                       QStringLiteral("couldn't reach the server: it answers, but not as "
                                      "kelvane-alpaca"));
    m_panelPort = state->port;
    const std::optional<remote::CallResult> connected =
        Await(m_calls.ConnectPanel(), true, OpenTimeoutMs);
    if (!connected || connected->kind != remote::CallResult::Kind::Done)
        return Failure(PortWouldNotOpen,
                       QStringLiteral("the server couldn't connect the panel: %1")
                           .arg(connected ? connected->failure : QStringLiteral("no answer")));
    m_holding = true;
    return Failure(Answered, {});
}

// Letting go closes the port only when nobody else holds it.
ServerAccess::~ServerAccess() {
    if (m_holding)
        Await(m_calls.DisconnectPanel(), true, OpenTimeoutMs);
}

Ran ServerAccess::Run(const panel::Request& request, int timeoutMs) {
    const QStringList frames = request.Frames();
    if (m_verbose)
        for (const QString& frame : frames)
            WriteError(QStringLiteral("sent ") + frame);
    // The server gives each answer its own time, counted from the answer before, and the
    // request a wait for its turn: its verdict on several frames may take that long for each,
    // and the turn besides. Its verdict is the one reported, not this program's impatience.
    const int serverMayTakeMs = timeoutMs * int(frames.size() + 1);
    const std::optional<remote::CallResult> result =
        Await(m_calls.SendFrames(frames.join(QString())), true, serverMayTakeMs);
    if (!result)
        return {
            NoAnswer,
            QStringLiteral("no answer to %1 within %2 ms").arg(frames.join(u' ')).arg(timeoutMs),
            frames,
            {},
            {}};
    switch (result->kind) {
    case remote::CallResult::Kind::Done:
        break;
    case remote::CallResult::Kind::Refused: {
        Ran refused = Refused(*result, frames.join(u' '));
        // What the server reports as the panel's failure went out; a refusal did not.
        if (result->errorNumber == remote::DriverError)
            refused.sent = frames;
        return refused;
    }
    case remote::CallResult::Kind::Unreachable:
        return Failure(PortWouldNotOpen,
                       QStringLiteral("the server went away: %1").arg(result->failure));
    }
    Ran ran;
    ran.status = Answered;
    ran.sent = frames;
    ran.answers = remote::AnswersOf(*result);
    for (const QString& answer : std::as_const(ran.answers)) {
        if (m_verbose)
            WriteError(QStringLiteral("received ") + Printable(answer));
        ran.report.Update(panel::ReportOf(panel::WithoutLeadingLineEnds(answer)));
    }
    return ran;
}

std::optional<remote::CallResult> ServerAccess::Await(QNetworkReply* reply, bool alpaca,
                                                      int timeoutMs) {
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    // A coarse timer may fire up to 5% early, and a script's time-out is a promise.
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    deadline.start(timeoutMs);
    // A reply that has already finished won't signal again, and the loop would sit until the
    // deadline.
    if (!reply->isFinished())
        loop.exec();
    // This only schedules the deletion, so the reply can still be read or aborted below.
    reply->deleteLater();
    if (!reply->isFinished()) {
        reply->disconnect(&loop);
        reply->abort();
        return std::nullopt;
    }
    return remote::ResultOf(*reply, alpaca);
}

} // namespace ctl
