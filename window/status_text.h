// What the status bar says about the connection, in plain words.
#pragma once

#include "panel/link.h"

#include <QString>

namespace window {

QString StatusText(const panel::LinkState& state);

// A command that could not go out, and why.
QString NotSentText(const QString& frame, const panel::LinkState& state);

// A command that a server took and refused, or could not carry out, in the server's words.
QString RefusedText(const QString& frame, const QString& why);

} // namespace window
