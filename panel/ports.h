// The ports that a front end offers, and what a failure to open one means: the serial
// facility as the link's users see it.
#pragma once

#include "platform/port_info.h"

#include <QList>
#include <QString>
#include <functional>

namespace panel {

using platform::PortInfo;

// Lists the ports to offer, afresh at each call.
using PortSource = std::function<QList<PortInfo>()>;

// The machine's ports, from each of their sources in turn: those with a serial driver, then,
// on POSIX systems, the simulated panels that announce themselves while they run. The real
// ports come first, so that their rows keep their places while simulators come and go.
QList<PortInfo> MachinePorts();

// Whether the device is there now: a path that exists (POSIX), or a port of the machine's list
// by its name or its location (Windows, where COM3 is no file).
bool IsPresent(const QString& device);

// What a failure code of opening a port means, in a few plain words ("permission denied, or
// another program holds the port").
QString OpenErrorMeaning(qint64 code);

// Whether a failure code of opening a port may mean that another program holds it.
bool MayBeHeldElsewhere(qint64 code);

} // namespace panel
