// The serial control: one port with the panel's fixed line settings, opened and closed on
// request. It never shows anything; failures come back as results and signals.
#pragma once

#include "platform/serial_ports.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

namespace platform {

class SerialControl : public QObject {
    Q_OBJECT

public:
    explicit SerialControl(QObject* parent = nullptr);

    // Makes the given port the one that the next Open opens.
    void SetSerialPort(const PortInfo& port);
    PortInfo SerialPort() const { return m_port; }

    // Opens the bound port at 9600 baud, 8 data bits, no parity, 1 stop bit, no flow
    // control and DTR not asserted, and locks the device for this program alone. False on
    // failure, with LastErrorCode telling why.
    bool Open();
    // Harmless when the port is not open.
    void Close();
    bool IsOpen() const { return m_serial.isOpen(); }

    // The QSerialPort::SerialPortError of the last failure (0 when none has happened).
    qint64 LastErrorCode() const { return m_lastErrorCode; }

    // Hands the text to the port, one byte per character, nothing appended. False when the
    // port is not open or refuses the bytes.
    bool Write(const QString& text);
    // Writes what the port has been handed now, rather than once it reports itself writable on
    // a later pass of the event loop. A device found gone meanwhile is reported as DeviceLost.
    void Flush();

    // Every byte received and not yet read; empty if none.
    QByteArray ReadAll();
    // How many bytes have arrived that ReadAll has not handed on yet, those the system still
    // holds included. Reads nothing on POSIX systems: a read there ahead of the port's own
    // notification would leave that notification an empty read.
    qint64 BytesUnread();

signals:
    // Bytes have arrived.
    void DataAvailable();
    // The open device went away (an unplugged adapter, a panel switched off at the far end of
    // a pseudo-terminal). The port has been closed already.
    void DeviceLost();

private:
    void OnError(QSerialPort::SerialPortError error);
    void WatchForHangUp();
    bool eventFilter(QObject* watched, QEvent* event) override;
    void CheckForHangUp();
    // Closes the port and tells of the loss.
    void LoseDevice(QSerialPort::SerialPortError error);
    // Whether the device itself says it is gone, as an unplugged adapter or a closed
    // pseudo-terminal does.
    bool DeviceHungUp() const;
    void ApplyLineSettings();
    bool LockDevice();

    QSerialPort m_serial;
    // Bytes read while re-arming the port after a read that found nothing.
    QByteArray m_carried;
    bool m_hangUpCheckQueued = false;
    PortInfo m_port;
    qint64 m_lastErrorCode = 0;
};

// What a failure code of Open means, in a few plain words ("permission denied, or another
// program holds the port").
QString OpenErrorMeaning(qint64 code);

// Whether a failure code of Open may mean that another program holds the port (its lock).
bool MayBeHeldElsewhere(qint64 code);

} // namespace platform
