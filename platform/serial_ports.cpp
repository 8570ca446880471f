#include "platform/serial_ports.h"

#ifdef KELVANE_ANNOUNCED_PORTS
#include "platform/announced_ports.h"
#endif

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
#ifdef KELVANE_ANNOUNCED_PORTS
    // A running panel simulator comes after the real ports, so their rows keep their places.
    ports.append(AnnouncedPorts());
#endif
    return ports;
}

PortSource SetPortSource(PortSource source) {
    return std::exchange(CurrentSource(), std::move(source));
}

QList<PortInfo> SerialPorts() {
    return CurrentSource()();
}

bool StillListedAs(const PortInfo& port) {
#ifdef KELVANE_ANNOUNCED_PORTS
    return !port.announced || AnnouncedPorts().contains(port);
#else
    return !port.announced;
#endif
}

} // namespace platform
