// What kelvane-alpaca was asked to do, read from the command line and checked before anything
// is opened or bound.
#pragma once

#include "platform/command_line.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>
#include <variant>

namespace alpaca {

struct Invocation {
    // The panel's serial device, as the user named it.
    QString port;
    // Where the HTTP server listens: this machine only unless the user chose otherwise.
    QHostAddress listen{QHostAddress::LocalHost};
    quint16 httpPort = 11111;
    quint16 discoveryPort = 32227;
    // The TCP port on which the panel's line is offered (frames in, answers out); 0 for none.
    quint16 linePort = 11112;
    qint64 settleSeconds = 2;
    // How many lines of traffic are kept for the server's clients.
    qint64 trafficLines = 2000;
    // The port stays open once opened, whoever lets go.
    bool keepOpen = false;
};

// The bounds of --traffic-lines: each line takes a little over 100 bytes (a response of noise,
// up to 4 KiB), so the most keeps a night's traffic and stays within 100 MB.
inline constexpr qint64 MinTrafficLines = 10;
inline constexpr qint64 MaxTrafficLines = 20000;

using platform::ShowText;
using platform::UsageError;

using Parsed = std::variant<Invocation, ShowText, UsageError>;

// Reads the arguments, the program's name first.
Parsed ParseArguments(const QStringList& arguments);

} // namespace alpaca
