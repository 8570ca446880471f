// The setup page: plain HTML that a browser shows, with the port, where the connection stands,
// what the panel has reported and the last frames. Everything shown is escaped; the panel's
// answers and the port's name are outside input.
#pragma once

#include "alpaca/cover_calibrator.h"

#include <QByteArray>

namespace alpaca {

struct ServerInfo;

QByteArray SetupPage(const DeviceFacts& facts, const ServerInfo& info, bool connected,
                     CalibratorState state);

// The name of a calibrator state, as ASCOM writes it.
QString StateName(CalibratorState state);

} // namespace alpaca
