/*
 * Turns Qt's port list into PortInfo values, left unannounced so that StillListedAs passes them
 * without asking any source again.
 */
#include "platform/serial_ports.h"

#include <QSerialPortInfo>

namespace platform {

QList<PortInfo> SystemSerialPorts() {
    QList<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation()});
    return ports;
}

bool StillListedAs(const PortInfo& port) {
    return !port.announced || (port.stillListed && port.stillListed(port));
}

} // namespace platform
