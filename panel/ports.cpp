#include "panel/ports.h"

#include "platform/serial_control.h"
#include "platform/serial_ports.h"
#ifdef Q_OS_UNIX
#include "platform/announced_ports.h"
#endif

namespace panel {

QList<PortInfo> MachinePorts() {
    QList<PortInfo> ports = platform::SystemSerialPorts();
#ifdef Q_OS_UNIX
    // Simulators play the panel on pseudo-terminals, which only POSIX systems have.
    ports += platform::AnnouncedPorts();
#endif
    return ports;
}

QString OpenErrorMeaning(qint64 code) {
    return platform::OpenErrorMeaning(code);
}

bool MayBeHeldElsewhere(qint64 code) {
    return platform::MayBeHeldElsewhere(code);
}

} // namespace panel
