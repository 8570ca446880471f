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
    qint64 settleSeconds = 2;
};

using platform::ShowText;
using platform::UsageError;

using Parsed = std::variant<Invocation, ShowText, UsageError>;

// Reads the arguments, the program's name first.
Parsed ParseArguments(const QStringList& arguments);

} // namespace alpaca
