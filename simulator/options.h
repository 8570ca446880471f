// The simulator's command line.
#pragma once

#include "simulator/panel_simulator.h"

#include <QStringList>
#include <optional>

namespace sim {

// Reads the options; --help prints them and ends the process. On a bad value prints why and
// returns nothing.
std::optional<Options> ParseOptions(const QStringList& arguments);

} // namespace sim
