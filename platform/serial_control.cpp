#include "platform/serial_control.h"

#ifdef Q_OS_UNIX
#include <sys/file.h>
#endif

namespace platform {

SerialControl::SerialControl(QObject* parent) : QObject(parent) {
    ApplyLineSettings();
    connect(&m_serial, &QSerialPort::readyRead, this, &SerialControl::DataAvailable);
    connect(&m_serial, &QSerialPort::errorOccurred, this, &SerialControl::OnError);
}

void SerialControl::ApplyLineSettings() {
    m_serial.setBaudRate(QSerialPort::Baud9600);
    m_serial.setDataBits(QSerialPort::Data8);
    m_serial.setParity(QSerialPort::NoParity);
    m_serial.setStopBits(QSerialPort::OneStop);
    m_serial.setFlowControl(QSerialPort::NoFlowControl);
}

void SerialControl::SetSerialPort(const PortInfo& port) {
    m_port = port;
    m_serial.setPortName(port.location);
}

bool SerialControl::Open() {
    if (m_port.isNull() || !StillListedAs(m_port)) {
        m_lastErrorCode = QSerialPort::DeviceNotFoundError;
        return false;
    }
    ApplyLineSettings();
    if (!m_serial.open(QIODevice::ReadWrite)) {
        m_lastErrorCode = m_serial.error();
        return false;
    }
    if (!LockDevice()) {
        m_serial.close();
        m_lastErrorCode = QSerialPort::PermissionError;
        return false;
    }
    // A pseudo-terminal has no DTR line and refuses this; the port is usable all the same.
    m_serial.setDataTerminalReady(false);
    return true;
}

bool SerialControl::LockDevice() {
#ifdef Q_OS_UNIX
    // Qt's own lock is keyed on the path, and root passes the terminal's exclusive mode, so a
    // second name for the same device (a symlink) would open it twice and two programs would
    // take each other's answers. A lock on the open device itself holds for every name.
    return ::flock(static_cast<int>(m_serial.handle()), LOCK_EX | LOCK_NB) == 0;
#else
    // Windows opens a serial port for one program at a time.
    return true;
#endif
}

void SerialControl::Close() {
    if (m_serial.isOpen())
        m_serial.close();
}

bool SerialControl::Write(const QString& text) {
    if (!m_serial.isOpen())
        return false;
    const QByteArray bytes = text.toLatin1();
    return m_serial.write(bytes) == bytes.size();
}

QByteArray SerialControl::ReadAll() {
    return m_serial.readAll();
}

void SerialControl::FetchPending() {
    if (m_serial.isOpen())
        m_serial.waitForReadyRead(0);
}

void SerialControl::OnError(QSerialPort::SerialPortError error) {
    // A vanished device (an unplugged adapter, a closed pseudo-terminal) reports these without
    // end while the port stays open; closing on the first one keeps the program idle.
    // Other errors (no DTR on a pseudo-terminal, closing a closed port) leave the port usable.
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) &&
        m_serial.isOpen()) {
        m_lastErrorCode = error;
        m_serial.close();
        emit DeviceLost();
    }
}

QString OpenErrorMeaning(qint64 code) {
    switch (code) {
    case QSerialPort::DeviceNotFoundError:
        return QStringLiteral("the device does not exist (unplugged, or renamed since the list "
                              "was read)");
    case QSerialPort::PermissionError:
        return QStringLiteral("permission denied, or another program holds the port");
    case QSerialPort::OpenError:
        return QStringLiteral("the device is already open in this program");
    case QSerialPort::WriteError:
        return QStringLiteral("a write failed");
    case QSerialPort::ReadError:
        return QStringLiteral("a read failed");
    case QSerialPort::ResourceError:
        return QStringLiteral("the device went away");
    case QSerialPort::UnsupportedOperationError:
        return QStringLiteral("the device is not a serial port");
    case QSerialPort::TimeoutError:
        return QStringLiteral("a time-out");
    case QSerialPort::NotOpenError:
        return QStringLiteral("the port is not open");
    default:
        return QStringLiteral("an unknown error");
    }
}

} // namespace platform
