// The machine's serial ports, listed through one replaceable source.
#pragma once

#include <QList>
#include <QString>
#include <functional>

namespace platform {

// One system serial port: the name shown to the user and the device path that opens it.
struct PortInfo {
    QString Name;
    QString location;
    // Listed because a running panel simulator announced it, not because it has a serial driver.
    bool announced = false;

    bool isNull() const { return location.isEmpty(); }
    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

using PortSource = std::function<QList<PortInfo>()>;

// The ports that the default source lists: those with a serial driver, then, on POSIX systems
// where the simulator runs, the simulated panels that announce themselves while they run.
QList<PortInfo> SystemSerialPorts();

// Replaces the source of the port list (tests list pseudo-terminals); returns the one in place.
PortSource SetPortSource(PortSource source);

// The serial ports present now, in enumeration order.
QList<PortInfo> SerialPorts();

// Whether the port may still be opened as the one it was listed as. An announced port is only
// while its simulator still announces that device: once the simulator has stopped, the system
// may give the same pseudo-terminal to any other program.
bool StillListedAs(const PortInfo& port);

} // namespace platform
