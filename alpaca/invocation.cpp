/*
 * Turns the command line into the settings the server starts with, or into the reason it cannot.
 * One function declares the options, lets the parser read the arguments, then takes the values one
 * by one and checks each before storing it. The first value that fails ends the work with a usage
 * error naming its option, so a half-filled result never reaches the caller. The listen address
 * has a stricter check of its own, which gives back either the address or the text of the refusal.
 */
#include "alpaca/invocation.h"

#include <QCommandLineParser>
#include <optional>

namespace alpaca {
namespace {

using platform::WholeNumber;

// Read with fromLatin1 below, so a character outside Latin-1 would show up as several wrong ones:
// keep the text to ASCII.
const char* const Description =
    R"help(Serves a flat-field light panel on a serial port to imaging programs as an ASCOM
Alpaca CoverCalibrator (device 0), with the same frames, line settings and reading of
the answers as the Kelvane window. Imaging programs find it by Alpaca discovery.
Each client's connection is its own: the port is opened when the first connects (once
the panel has answered the opening queries), and closed when the last disconnects
(unless --keep-open). The page's and a window's connections end when they stop
listening; an Alpaca client's when it disconnects; the page can free the port for all.

Alpaca has no login: anyone who can reach the HTTP port can switch the panel. The
server listens on this machine only unless --listen says otherwise.

The control page, at http://ADDRESS:PORT/, shows the panel's report and every frame
and answer with who caused it, live, and switches the panel. The server keeps the
last --traffic-lines lines of that traffic for the page and its other clients.

Exit status:
  0  stopped normally
  1  the HTTP or discovery port could not be bound
  2  the command line is wrong; nothing was opened or bound)help";

// The address in its standard form (as it prints: dotted decimal, RFC 5952), or why not.
// inet_aton's short forms ("0", "127.1", "0x7f.1") would quietly mean another address than
// the one written, "0" even every network.
std::variant<QHostAddress, QString> ListenAddress(const QString& text) {
    QHostAddress address;
    // Host names fail in setAddress, as it does no lookup. An address with a scope, such as
    // fe80::1%eth0, parses but is refused here too.
    if (!address.setAddress(text) || !address.scopeId().isEmpty())
        return QStringLiteral("--listen takes an IPv4 or IPv6 address, such as 127.0.0.1 or ::1, "
                              "not \"%1\"")
            .arg(text);
    if (address.toString().compare(text, Qt::CaseInsensitive) != 0)
        return QStringLiteral("--listen takes an address in its standard form: \"%1\" would be "
                              "read as %2")
            .arg(text, address.toString());
    return address;
}

} // namespace

Parsed ParseArguments(const QStringList& arguments) {
    // The one source of the defaults, for the help text and for the parser alike. An option left
    // out yields its default as text and passes through the same checks as a typed one, so each
    // default must lie within the range checked below.
    const Invocation defaults;
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(Description));
    // No default here, so a missing --port reads as an empty string, which is how its absence is
    // noticed below.
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("The panel's serial device (/dev/ttyUSB0, /dev/serial/by-id/..., COM3)."),
        QStringLiteral("device"));
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("The address the HTTP server listens on, in its standard form: "
                       "127.0.0.1 (this machine only), 0.0.0.0 (every IPv4 network), :: (every "
                       "network) or one of this machine's addresses. Default: 127.0.0.1."),
        QStringLiteral("address"), defaults.listen.toString());
    const QCommandLineOption httpPort(
        QStringLiteral("http-port"),
        QStringLiteral("The HTTP port. Default: %1.").arg(defaults.httpPort), QStringLiteral("n"),
        QString::number(defaults.httpPort));
    const QCommandLineOption discoveryPort(
        QStringLiteral("discovery-port"),
        QStringLiteral("The UDP port on which Alpaca discovery is answered. Default: %1.")
            .arg(defaults.discoveryPort),
        QStringLiteral("n"), QString::number(defaults.discoveryPort));
    const QCommandLineOption linePort(
        QStringLiteral("line-port"),
        QStringLiteral("The TCP port, on the --listen address, on which a client writes the "
                       "panel's frames and reads their answers; 0 for none. Default: %1.")
            .arg(defaults.linePort),
        QStringLiteral("n"), QString::number(defaults.linePort));
    const QCommandLineOption settle(
        QStringLiteral("settle"),
        QStringLiteral("Seconds to wait after opening the port before the first frame, for a "
                       "panel that restarts when its port opens; 0 for one that does not. "
                       "Default: %1.")
            .arg(defaults.settleSeconds),
        QStringLiteral("seconds"), QString::number(defaults.settleSeconds));
    const QCommandLineOption trafficLines(
        QStringLiteral("traffic-lines"),
        QStringLiteral("How many lines of traffic (frames sent, answers received) are kept for "
                       "the page and other clients, %1 to %2. Default: %3.")
            .arg(MinTrafficLines)
            .arg(MaxTrafficLines)
            .arg(defaults.trafficLines),
        QStringLiteral("n"), QString::number(defaults.trafficLines));
    const QCommandLineOption keepOpen(
        QStringLiteral("keep-open"),
        QStringLiteral("Keep the port open once it has been opened, when the last client lets "
                       "go (a panel that takes long to settle)."));
    parser.addOptions(
        {port, listen, httpPort, discoveryPort, linePort, settle, trafficLines, keepOpen});

    // Needs the options added first, since the parser knows only those. A result here ends the run
    // of this function; without one, the values can be read.
    if (const auto stop = platform::ShowOrRefuse<Parsed>(parser, arguments))
        return *stop;
    // Checked before the port: a device given without --port is named as the unexpected argument,
    // rather than answered with the question which port.
    if (!parser.positionalArguments().isEmpty())
        return UsageError{
            QStringLiteral("unexpected argument \"%1\"").arg(parser.positionalArguments().front())};

    Invocation invocation;
    invocation.port = parser.value(port);
    // Catches an empty value given to --port as well as a missing option.
    if (invocation.port.isEmpty())
        return UsageError{QStringLiteral("which port? Give it with --port")};
    // Only a numeric address: a host name could stand for several, or for none tomorrow.
    const std::variant<QHostAddress, QString> address = ListenAddress(parser.value(listen));
    if (const auto* why = std::get_if<QString>(&address))
        return UsageError{*why};
    invocation.listen = std::get<QHostAddress>(address);
    // The range is what makes the narrowing to quint16 below lossless: 65536 would turn into 0.
    // When an option is repeated, value() gives the last one.
    const std::optional<int> http = WholeNumber(parser.value(httpPort), 1, 65535);
    if (!http)
        return UsageError{QStringLiteral("--http-port takes a port number from 1 to 65535")};
    invocation.httpPort = quint16(*http);
    const std::optional<int> discovery = WholeNumber(parser.value(discoveryPort), 1, 65535);
    if (!discovery)
        return UsageError{QStringLiteral("--discovery-port takes a port number from 1 to 65535")};
    invocation.discoveryPort = quint16(*discovery);
    // Unlike the two ports above, 0 is accepted here, and stands for no line port.
    const std::optional<int> line = WholeNumber(parser.value(linePort), 0, 65535);
    if (!line)
        return UsageError{QStringLiteral("--line-port takes a port number from 0 (none) to 65535")};
    invocation.linePort = quint16(*line);
    // The test below asks whether there is a number, not whether it is nonzero, so "0" is kept as
    // a valid wait of no seconds.
    const std::optional<int> settleSeconds = WholeNumber(parser.value(settle), 0, 60);
    if (!settleSeconds)
        return UsageError{QStringLiteral("--settle takes whole seconds from 0 to 60")};
    invocation.settleSeconds = *settleSeconds;
    // The same two limits appear in the help and in the refusal, so changing the constants changes
    // all three together.
    const std::optional<int> lines =
        WholeNumber(parser.value(trafficLines), int(MinTrafficLines), int(MaxTrafficLines));
    if (!lines)
        return UsageError{QStringLiteral("--traffic-lines takes a whole number from %1 to %2")
                              .arg(MinTrafficLines)
                              .arg(MaxTrafficLines)};
    invocation.trafficLines = *lines;
    // A flag without a value: being present is all that counts, so nothing can be refused here.
    invocation.keepOpen = parser.isSet(keepOpen);
    return invocation;
}

} // namespace alpaca
