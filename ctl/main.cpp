// kelvane-ctl: the panel from scripts and test stations, without a window. --help tells how.
#include "ctl/invocation.h"
#include "ctl/report.h"
#include "ctl/session.h"
#include "platform/locale.h"

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <exception>

namespace {

// Runs the commands and prints the outcome. As text, a port list is written when its command runs
// and the panel's report at the end; with --json nothing goes to standard output before the one
// object at the end.
int Run(const ctl::Invocation& invocation) {
    ctl::Session session(invocation);
    bool written = true;
    if (!invocation.json)
        QObject::connect(&session, &ctl::Session::PortsListed, &session,
                         [&written](const QList<platform::PortInfo>& ports,
                                    const QList<remote::FoundServer>& servers) {
                             // The write stands before "&& written" so that it still happens after
                             // an earlier one failed; the flag, once false, stays false.
                             written = ctl::WriteOutput(ctl::PortsText(ports, servers)) && written;
                         });
    const ctl::ExitStatus status = session.Run();
    if (status != ctl::Answered)
        ctl::WriteError(
            QStringLiteral("kelvane-ctl: %1: %2").arg(session.Device(), session.Failure()));
    // The JSON object is written for a failed run too, as it carries the status and the reason.
    // The text report is written only when all commands were answered.
    if (invocation.json)
        written = ctl::WriteOutput(QString::fromUtf8(ctl::ReportJson(session, status))) && written;
    else if (status == ctl::Answered)
        written = ctl::WriteOutput(ctl::ReportText(session.Report())) && written;
    // A report that never reached its reader is no success, whatever the panel said.
    if (!written && status == ctl::Answered) {
        ctl::WriteError(QStringLiteral("kelvane-ctl: couldn't write the report: %1")
                            .arg(QString::fromLocal8Bit(std::strerror(errno))));
        return ctl::Failed;
    }
    // A failed run keeps its own status even if its output could not be written.
    return status;
}

} // namespace

int main(int argc, char* argv[]) {
    platform::UseUtf8CharacterSet();
    QCoreApplication application(argc, argv);
    // Name and version are set before the arguments are read, because the parser's version text
    // uses them.
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_SHORT_VERSION));
    const ctl::Parsed parsed = ctl::ParseArguments(QCoreApplication::arguments());
    if (const auto* shown = std::get_if<ctl::ShowText>(&parsed))
        return ctl::WriteOutput(shown->text) ? ctl::Answered : ctl::Failed;
    if (const auto* error = std::get_if<ctl::UsageError>(&parsed)) {
        ctl::WriteError(
            QStringLiteral("kelvane-ctl: %1 (see kelvane-ctl --help)").arg(error->message));
        return ctl::WrongUsage;
    }
    try {
        // An exception leaves through Run, so the Session and its hold on the panel are gone
        // before the message is written.
        return Run(std::get<ctl::Invocation>(parsed));
    } catch (const std::exception& failure) {
        ctl::WriteError(
            QStringLiteral("kelvane-ctl: %1").arg(QString::fromLocal8Bit(failure.what())));
        return ctl::Failed;
    }
}
