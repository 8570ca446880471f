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

    bool isNull() const { return location.isEmpty(); }
    friend bool operator==(const PortInfo&, const PortInfo&) = default;
};

using PortSource = std::function<QList<PortInfo>()>;

// The ports that the default source lists: those with a serial driver, then, on POSIX systems
// where the simulator runs, the simulated panels that announce themselves while they run.
QList<PortInfo> SystemSerialPorts();

// Replaces the source of the port list (tests list pseudo-terminals); returns the one in place.
PortSource SetPortSource(PortSource source);

// The number of serial ports present now.
int SerialPortCount();

// The port with index i in enumeration order, looked up afresh; a null port when i names none.
PortInfo SerialPort(int i);

} // namespace platform
