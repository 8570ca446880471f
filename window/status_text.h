// What the status bar says about the connection, in plain words.
#pragma once

#include "panel/panel_link.h"

#include <QString>

namespace window {

QString StatusText(const panel::LinkState& state);

// A command that could not go out, and why.
QString NotSentText(const QString& frame, const panel::LinkState& state);

} // namespace window
