// What kelvane-ctl prints: the panel's report as text or as one JSON object, the port list, and
// messages. Everything the panel sent is outside input: control characters and bytes above 127
// are written as escapes, never handed to the terminal as they are.
#pragma once

#include "ctl/session.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace ctl {

// The text with "\r", "\n", "\t", "\\" and every other byte outside printable ASCII escaped.
QString Printable(const QString& text);

// What the answers reported, one "Name: value" a line; empty when they reported nothing.
QString ReportText(const panel::PanelReport& report);

// The ports, one a line: device, name, and "simulated" for an announced simulator; then the
// servers: address, name, "server".
QString PortsText(const QList<platform::PortInfo>& ports,
                  const QList<remote::FoundServer>& servers);

// One JSON object: the port (and the server), the panel's report, every exchange, the listed
// ports and servers, and, when the run failed, the exit status and why.
QByteArray ReportJson(const Session& session, ExitStatus status);

// Writes text to standard output, in UTF-8; false when it could not all be written.
bool WriteOutput(const QString& text);
// Writes a line to standard error, in UTF-8.
void WriteError(const QString& line);

} // namespace ctl
