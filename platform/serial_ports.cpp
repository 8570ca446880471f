#include "platform/serial_ports.h"

#include "platform/announced_ports.h"

#include <QSerialPortInfo>
#include <utility>

namespace platform {
namespace {

PortSource& CurrentSource() {
    static PortSource source = SystemSerialPorts;
    return source;
}

} // namespace

QList<PortInfo> SystemSerialPorts() {
    QList<PortInfo> ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        ports.append({info.portName(), info.systemLocation()});
    // A running panel simulator comes after the real ports, so their rows keep their places.
    ports.append(AnnouncedPorts());
    return ports;
}

PortSource SetPortSource(PortSource source) {
    return std::exchange(CurrentSource(), std::move(source));
}

QList<PortInfo> SerialPorts() {
    return CurrentSource()();
}

bool StillListedAs(const PortInfo& port) {
    return !port.announced || AnnouncedPorts().contains(port);
}

} // namespace platform
