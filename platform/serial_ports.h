// The machine's serial ports, and the one rule for opening a port listed from any source.
#pragma once

#include "platform/port_info.h"

#include <QList>

namespace platform {

// The ports that have a serial driver, in enumeration order.
QList<PortInfo> SystemSerialPorts();

// Whether the port may still be opened as the one it was listed as. An announced port is only
// while its simulator still announces that device: once the simulator has stopped, the system
// may give the same pseudo-terminal to any other program. One that no source can check again
// never is.
bool StillListedAs(const PortInfo& port);

} // namespace platform
