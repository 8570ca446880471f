// What kelvane-ctl was asked to do: the options and the commands in their order, read from the
// command line and checked before anything is opened or sent.
#pragma once

#include "platform/command_line.h"
#include "remote/server_calls.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace ctl {

struct Command {
    enum class Kind { Ports, Status, On, Off, Brightness, Frequency };
    Kind kind = Kind::Status;
    // The brightness (0 to 255) or the frequency code (1 to 7).
    int value = 0;
    // The word as it was given, for messages and the JSON report.
    QString word;
};

struct Invocation {
    // The panel's port, or else the address of a kelvane-alpaca that holds it.
    QString port;
    QString server;
    // Where "ports" asks for the servers on this machine.
    quint16 discoveryPort = remote::AlpacaDiscoveryPort;
    qint64 settleSeconds = 2;
    int timeoutMs = 2000;
    bool json = false;
    bool verbose = false;
    QList<Command> commands;

    // Whether any command needs the port open.
    bool needsPort() const;
    // The port or the server, as the user named it.
    const QString& device() const { return server.isEmpty() ? port : server; }
};

using platform::ShowText;
using platform::UsageError;

using Parsed = std::variant<Invocation, ShowText, UsageError>;

// Reads the arguments, the program's name first.
Parsed ParseArguments(const QStringList& arguments);

} // namespace ctl
