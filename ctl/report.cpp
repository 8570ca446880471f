/*
 * Turns a session, or pieces of one, into text or JSON and writes it out. The text functions and
 * ReportJson only build their result; WriteOutput and WriteError do the writing, and the caller
 * picks between them. ReportJson reads the session's accessors and hands each part to a helper. In
 * text and JSON alike, a value that the panel hasn't reported is left out, so a missing entry is
 * not to be read as zero or off.
 */
#include "ctl/report.h"

#include "panel/values.h"
#include "platform/text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace ctl {
namespace {

QJsonObject PanelJson(const panel::PanelReport& report) {
    QJsonObject panel;
    if (report.id)
        panel[QStringLiteral("id")] = *report.id;
    if (report.firmware)
        panel[QStringLiteral("version")] = *report.firmware;
    if (report.brightness)
        panel[QStringLiteral("brightness")] = *report.brightness;
    if (report.frequencyCode) {
        // As the window's list writes it, so that scripts and the window agree.
        const QString text = panel::FrequencyText(*report.frequencyCode);
        // A code without a text keeps its number and gets a null text, so a reader finds both keys
        // either way.
        panel[QStringLiteral("frequency")] =
            QJsonObject{{QStringLiteral("code"), *report.frequencyCode},
                        {QStringLiteral("text"), text.isEmpty() ? QJsonValue() : text}};
    }
    if (report.lightOn)
        panel[QStringLiteral("light")] =
            *report.lightOn ? QStringLiteral("on") : QStringLiteral("off");
    return panel;
}

// Keeps the order in which the commands ran. A command that sent nothing has no entry, since the
// session records none for it.
QJsonArray ExchangesJson(const QList<Exchange>& exchanges) {
    QJsonArray array;
    for (const Exchange& exchange : exchanges)
        array.append(
            QJsonObject{{QStringLiteral("command"), exchange.command},
                        {QStringLiteral("sent"), QJsonArray::fromStringList(exchange.sent)},
                        {QStringLiteral("answers"), QJsonArray::fromStringList(exchange.answers)}});
    return array;
}

QJsonArray PortsJson(const QList<platform::PortInfo>& ports) {
    QJsonArray array;
    for (const platform::PortInfo& port : ports)
        array.append(QJsonObject{{QStringLiteral("device"), port.location},
                                 {QStringLiteral("name"), port.Name},
                                 {QStringLiteral("simulated"), port.announced}});
    return array;
}

QJsonArray ServersJson(const QList<remote::FoundServer>& servers) {
    QJsonArray array;
    for (const remote::FoundServer& server : servers)
        array.append(QJsonObject{{QStringLiteral("url"), server.url.toString()},
                                 {QStringLiteral("name"), server.Name()},
                                 {QStringLiteral("port"), server.panelPort}});
    return array;
}

} // namespace

QString Printable(const QString& text) {
    return platform::Escaped(text);
}

QString ReportText(const panel::PanelReport& report) {
    QString text;
    if (report.id)
        text += QStringLiteral("ID: %1\n").arg(Printable(*report.id));
    if (report.firmware)
        text += QStringLiteral("Version: %1\n").arg(Printable(*report.firmware));
    if (report.brightness)
        text += QStringLiteral("Brightness: %1\n").arg(platform::FormatNumber(*report.brightness));
    if (report.frequencyCode) {
        const QString shown = panel::FrequencyText(*report.frequencyCode);
        // The code follows in brackets in either case: if code 9 had no text, the line would read
        // "Frequency: none (9)".
        text += QStringLiteral("Frequency: %1 (%2)\n")
                    .arg(shown.isEmpty() ? QStringLiteral("none") : shown)
                    .arg(*report.frequencyCode);
    }
    if (report.lightOn)
        text += QStringLiteral("Light: %1\n").arg(*report.lightOn ? u"on" : u"off");
    return text;
}

// Fields are parted by tabs for scripts to split: a port has two, a simulated port or a server
// three.
QString PortsText(const QList<platform::PortInfo>& ports,
                  const QList<remote::FoundServer>& servers) {
    QString text;
    for (const platform::PortInfo& port : ports)
        text += port.location + u'\t' + port.Name +
                (port.announced ? QStringLiteral("\tsimulated\n") : QStringLiteral("\n"));
    for (const remote::FoundServer& server : servers)
        text +=
            server.url.toString() + u'\t' + Printable(server.Name()) + QStringLiteral("\tserver\n");
    return text;
}

QByteArray ReportJson(const Session& session, ExitStatus status) {
    QJsonObject report{{QStringLiteral("panel"), PanelJson(session.Report())},
                       {QStringLiteral("exchanges"), ExchangesJson(session.Exchanges())}};
    // "port" has two sources: through a server it is the port that the server reported, known only
    // after it has answered; without a server it is the device as the user named it.
    if (!session.Server().isEmpty()) {
        report[QStringLiteral("server")] = session.Server();
        if (const QString port = session.ServerPanelPort(); !port.isEmpty())
            report[QStringLiteral("port")] = port;
    } else if (!session.Device().isEmpty()) {
        report[QStringLiteral("port")] = session.Device();
    }
    // An empty list leaves its key out, so a "ports" command that found no port looks the same
    // here as no such command.
    if (!session.ListedPorts().isEmpty())
        report[QStringLiteral("ports")] = PortsJson(session.ListedPorts());
    if (!session.ListedServers().isEmpty())
        report[QStringLiteral("servers")] = ServersJson(session.ListedServers());
    if (status != Answered) {
        report[QStringLiteral("exit")] = int(status);
        report[QStringLiteral("error")] = session.Failure();
    }
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

bool WriteOutput(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // Empty text counts as written, with 0 bytes asked for and 0 written. The stream's error flag
    // stays set, so after one failed write later calls return false as well.
    const bool written = std::fwrite(bytes.constData(), 1, bytes.size(), stdout) ==
                         static_cast<size_t>(bytes.size());
    // A full disk or a closed pipe shows only when the buffer is flushed.
    return std::fflush(stdout) == 0 && written && !std::ferror(stdout);
}

void WriteError(const QString& line) {
    // Passed as an argument and not as the format, so a percent sign in the line is printed as it
    // is.
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
}

} // namespace ctl
