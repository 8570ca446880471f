#include "platform/serial_control.h"

#include "platform/failure.h"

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
    if (m_port.isNull()) {
        m_lastErrorCode = QSerialPort::DeviceNotFoundError;
        return false;
    }
    ApplyLineSettings();
    if (!m_serial.open(QIODevice::ReadWrite)) {
        m_lastErrorCode = m_serial.error();
        return false;
    }
    // A pseudo-terminal has no DTR line and refuses this; the port is usable all the same.
    m_serial.setDataTerminalReady(false);
    return true;
}

void SerialControl::Close() {
    if (m_serial.isOpen())
        m_serial.close();
}

void SerialControl::Write(const QString& text) {
    if (!m_serial.isOpen())
        throw Failure(tr("The serial port is not open."));
    const QByteArray bytes = text.toLatin1();
    if (m_serial.write(bytes) != bytes.size())
        throw Failure(tr("The serial port did not take the data: %1").arg(m_serial.errorString()));
}

QString SerialControl::ReadAll() {
    return QString::fromLatin1(m_serial.readAll());
}

void SerialControl::OnError(QSerialPort::SerialPortError error) {
    // A vanished device (an unplugged adapter, a closed pseudo-terminal) reports these without
    // end while the port stays open; closing on the first one keeps the program idle.
    // Other errors (no DTR on a pseudo-terminal, closing a closed port) leave the port usable.
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) &&
        m_serial.isOpen()) {
        m_lastErrorCode = error;
        m_serial.close();
    }
}

} // namespace platform
