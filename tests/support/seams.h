// Scoped replacements of the program's seams: message boxes are recorded instead of shown,
// ticks advance on every reading instead of with time, and the port list is the test's.
#pragma once

#include "platform/failure.h"
#include "platform/serial_ports.h"
#include "platform/ticks.h"

#include <QStringList>

namespace testing {

class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Every text shown so far, in order.
    const QStringList& texts() const { return m_texts; }

private:
    QStringList m_texts;
    platform::MessageBoxSink m_previous;
};

// Each reading of the tick counter advances it by one tick.
class SteppingTicks {
public:
    SteppingTicks();
    ~SteppingTicks();
    SteppingTicks(const SteppingTicks&) = delete;
    SteppingTicks& operator=(const SteppingTicks&) = delete;

    qint64 readings() const { return m_now; }

private:
    qint64 m_now = 0;
    platform::TickSource m_previous;
};

class PortList {
public:
    explicit PortList(QList<platform::PortInfo> ports);
    ~PortList();
    PortList(const PortList&) = delete;
    PortList& operator=(const PortList&) = delete;

    QList<platform::PortInfo> ports;

private:
    platform::PortSource m_previous;
};

} // namespace testing
