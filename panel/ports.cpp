/*
 * Gives the panel's users the platform's view of serial ports: the list is read afresh on each
 * call, and presence and error codes are answered without keeping any state.
 */
#include "panel/ports.h"

#include "platform/serial_control.h"
#include "platform/serial_ports.h"
#ifdef Q_OS_UNIX
#include "platform/announced_ports.h"
#endif

#include <QFileInfo>
#include <algorithm>

namespace panel {

QList<PortInfo> MachinePorts() {
    QList<PortInfo> ports = platform::SystemSerialPorts();
#ifdef Q_OS_UNIX
    // Simulators play the panel on pseudo-terminals, which only POSIX systems have.
    ports += platform::AnnouncedPorts();
#endif
    return ports;
}

bool IsPresent(const QString& device) {
#ifdef Q_OS_WIN
    const QList<PortInfo> ports = platform::SystemSerialPorts();
    return std::any_of(ports.begin(), ports.end(), [&device](const PortInfo& port) {
        // Either match will do, and case is ignored, so com3 finds a port listed as COM3.
        return port.Name.compare(device, Qt::CaseInsensitive) == 0 ||
               port.location.compare(device, Qt::CaseInsensitive) == 0;
    });
#else
    return QFileInfo::exists(device);
#endif
}

QString OpenErrorMeaning(qint64 code) {
    return platform::OpenErrorMeaning(code);
}

bool MayBeHeldElsewhere(qint64 code) {
    return platform::MayBeHeldElsewhere(code);
}

} // namespace panel
