// kelvane-alpaca: the panel for imaging programs, as an ASCOM Alpaca CoverCalibrator.
// --help tells how.
#include "alpaca/discovery.h"
#include "alpaca/invocation.h"
#include "alpaca/router.h"
#include "alpaca/unique_id.h"
#include "panel/ports.h"
#include "platform/locale.h"
#include "platform/stop_requests.h"
#include "server/http_server.h"
#include "server/line_server.h"
#include "server/monitor.h"
#include "server/own_paths.h"
#include "server/panel_device.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QTimer>
#include <cstdio>
#include <utility>

namespace {

// How long a stop waits for the answers under way: a command on the wire gets its answer or
// its time-out within it.
constexpr int StopGraceMs = server::PanelDevice::AnswerTimeoutMs + 1000;
// Then, once what still waited has been given up, how long its answers may take to go out.
constexpr int StopLastMs = 1000;

void WriteError(const QString& line) {
    std::fprintf(stderr, "kelvane-alpaca: %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

QString UrlOf(const QHostAddress& address, quint16 port) {
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(address.toString())
                             : address.toString();
    return QStringLiteral("http://%1:%2/").arg(host).arg(port);
}

// A stop on request (a signal, Ctrl-C, the console closing): no new requests; the answers
// under way are given; then the port is closed and unlocked, and the loop left with status 0.
// What would wait longer (connecting while a panel settles) is given up, and answered so. Asked
// again, it stops at once.
void StopWhenAsked(const platform::StopRequests& requests, server::HttpServer& server,
                   server::PanelDevice& device) {
    const auto finish = [&device] {
        device.Stop();
        QCoreApplication::quit();
    };
    QObject::connect(&server, &server::HttpServer::Drained, &device, finish);
    QObject::connect(&requests, &platform::StopRequests::Requested, &device,
                     [&server, &device, finish, asked = false]() mutable {
                         if (std::exchange(asked, true))
                             return finish();
                         WriteError(QStringLiteral("stopping: answering the requests under way"));
                         server.StopTaking();
                         QTimer::singleShot(StopGraceMs, &device, [&device, finish] {
                             device.Stop();
                             QTimer::singleShot(StopLastMs, &device, finish);
                         });
                     });
}

int Serve(const alpaca::Invocation& invocation) {
    const platform::StopRequests stopRequests;
    if (!stopRequests.Failure().isEmpty()) {
        WriteError(stopRequests.Failure());
        return 1;
    }
    server::PanelDevice device(invocation.port, invocation.settleSeconds, invocation.keepOpen);
    QObject::connect(&device, &server::PanelDevice::ConnectionChanged, &device,
                     [&invocation](const QString& text) {
                         WriteError(QStringLiteral("%1: %2").arg(invocation.port, text));
                     });
    QObject::connect(&device, &server::PanelDevice::SwitchFailed, &device,
                     [&invocation](const QString& asker, const QString& reason) {
                         WriteError(QStringLiteral("%1: the light did not switch for %2: %3")
                                        .arg(invocation.port, asker, reason));
                     });
    server::Monitor monitor(device, invocation.trafficLines);
    QObject::connect(&device, &server::PanelDevice::Traffic, &monitor, &server::Monitor::Record);
    QObject::connect(&device, &server::PanelDevice::Changed, &monitor, &server::Monitor::Refresh);
    QObject::connect(&device, &server::PanelDevice::HoldersChanged, &device,
                     [&invocation](const QStringList& holders) {
                         WriteError(
                             QStringLiteral("%1: held by %2")
                                 .arg(invocation.port, holders.isEmpty()
                                                           ? QStringLiteral("nobody")
                                                           : holders.join(QStringLiteral(", "))));
                     });
    // A page or a window that has gone lets go of the panel.
    QObject::connect(&monitor, &server::Monitor::LastStreamClosed, &device,
                     [&device](const QString& holder) { device.Disconnect(holder); });
    alpaca::Router router(device,
                          {QCoreApplication::applicationVersion(),
                           alpaca::UniqueIdFor(invocation.port), QSysInfo::machineHostName()});
    // The server's own paths first; Alpaca's are the rest.
    server::OwnPaths paths(device, monitor, router);
    alpaca::Discovery discovery(invocation.listen, invocation.httpPort);
    server::LineServer line(device);
    // Stopped before the paths and the device go, so that no request is left waiting.
    server::HttpServer server(paths, server::HostRule());
    QString failure;
    if (!server.Listen(invocation.listen, invocation.httpPort, &failure) ||
        !discovery.Listen(invocation.discoveryPort, &failure) ||
        (invocation.linePort != 0 &&
         !line.Listen(invocation.listen, invocation.linePort, &failure))) {
        WriteError(failure);
        return 1;
    }
    const QString url = UrlOf(invocation.listen, invocation.httpPort);
    WriteError(QStringLiteral("serving %1 at %2 (the control page), discovery on UDP port %3")
                   .arg(invocation.port, url)
                   .arg(invocation.discoveryPort));
    // The device may come later (an adapter plugged in, a panel switched on): serving goes on,
    // and a program's connect opens it then.
    if (!panel::IsPresent(invocation.port))
        WriteError(QStringLiteral("%1 is not there now; serving all the same: it is opened when "
                                  "a program connects, once it is there")
                       .arg(invocation.port));
    if (invocation.linePort != 0)
        WriteError(QStringLiteral("the panel's line on TCP port %1").arg(invocation.linePort));
    if (!invocation.listen.isLoopback())
        WriteError(QStringLiteral("listening beyond this machine: anyone who can reach port %1 "
                                  "can switch the panel")
                       .arg(invocation.linePort != 0 ? QStringLiteral("%1 or %2")
                                                           .arg(invocation.httpPort)
                                                           .arg(invocation.linePort)
                                                     : QString::number(invocation.httpPort)));
    StopWhenAsked(stopRequests, server, device);
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[]) {
    platform::UseUtf8CharacterSet();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kelvane-alpaca"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KELVANE_SHORT_VERSION));
    const alpaca::Parsed parsed = alpaca::ParseArguments(QCoreApplication::arguments());
    if (const auto* shown = std::get_if<alpaca::ShowText>(&parsed)) {
        std::fputs(shown->text.toUtf8().constData(), stdout);
        return 0;
    }
    if (const auto* error = std::get_if<alpaca::UsageError>(&parsed)) {
        WriteError(QStringLiteral("%1 (see kelvane-alpaca --help)").arg(error->message));
        return 2;
    }
    return Serve(std::get<alpaca::Invocation>(parsed));
}
