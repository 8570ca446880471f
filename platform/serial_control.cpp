#include "platform/serial_control.h"

#include <QEvent>
#include <QSocketNotifier>
#include <utility>

#ifdef Q_OS_UNIX
#include "platform/port_fd.h"

#include <poll.h>
#endif

namespace platform {

SerialControl::SerialControl(QObject* parent) : QObject(parent) {
    // A child, so that the port's own objects can be found from here.
    m_serial.setParent(this);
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
    WatchForHangUp();
    return true;
}

void SerialControl::WatchForHangUp() {
#ifdef Q_OS_UNIX
    // A hung-up terminal (an unplugged adapter, a closed pseudo-terminal) polls readable with
    // POLLHUP, and read() returns 0 with errno untouched. Qt 6.4 takes that empty read for a
    // failure and reports it (with a stale errno) through OnError; Qt 6.8 takes it for "no
    // bytes yet" and reports nothing, while the hang-up wakes its read notifier without end.
    // So every wake of the port's own read notifier (a new one on every open; it handles the
    // wake in its event(), emitting no signal) asks the device whether it is still there. The
    // terminal drops what it held unread on a hang-up, so nothing is lost by closing then.
    for (QSocketNotifier* notifier : m_serial.findChildren<QSocketNotifier*>())
        if (notifier->type() == QSocketNotifier::Read)
            notifier->installEventFilter(this);
#endif
}

bool SerialControl::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::SockAct && !m_hangUpCheckQueued && DeviceHungUp()) {
        // Closed from the event loop, not while the notifier handles its own event (closing
        // the port deletes it).
        m_hangUpCheckQueued = true;
        QMetaObject::invokeMethod(this, &SerialControl::CheckForHangUp, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

void SerialControl::CheckForHangUp() {
    m_hangUpCheckQueued = false;
    if (m_serial.isOpen() && DeviceHungUp())
        LoseDevice(QSerialPort::ResourceError);
}

bool SerialControl::LockDevice() {
#ifdef Q_OS_UNIX
    // Qt's own lock is keyed on the path; this one holds for every name of the device.
    return LockForThisProgram(static_cast<int>(m_serial.handle()));
#else
    // Windows opens a serial port for one program at a time.
    return true;
#endif
}

void SerialControl::Close() {
    m_carried.clear();
    if (m_serial.isOpen())
        m_serial.close();
}

bool SerialControl::Write(const QString& text) {
    if (!m_serial.isOpen())
        return false;
    const QByteArray bytes = text.toLatin1();
    return m_serial.write(bytes) == bytes.size();
}

void SerialControl::Flush() {
    if (m_serial.isOpen())
        m_serial.flush();
}

QByteArray SerialControl::ReadAll() {
    return std::exchange(m_carried, {}) + m_serial.readAll();
}

qint64 SerialControl::BytesUnread() {
    if (!m_serial.isOpen())
        return 0;
#ifdef Q_OS_UNIX
    return m_carried.size() + m_serial.bytesAvailable() +
           BytesWaiting(static_cast<int>(m_serial.handle()));
#else
    // Windows reads into Qt's buffer by completions; this hands on those already complete.
    m_serial.waitForReadyRead(0);
    return m_carried.size() + m_serial.bytesAvailable();
#endif
}

void SerialControl::OnError(QSerialPort::SerialPortError error) {
    // Other errors (no DTR on a pseudo-terminal, closing a closed port) leave the port usable.
    if ((error != QSerialPort::ReadError && error != QSerialPort::ResourceError) ||
        !m_serial.isOpen())
        return;
    if (!DeviceHungUp()) {
        // A read that found nothing, its bytes taken by a read before it, is no loss. Qt stops
        // reading after some of these; a read from here on starts it again.
        m_serial.clearError();
        m_carried += m_serial.readAll();
        if (!m_carried.isEmpty())
            emit DataAvailable();
        return;
    }
    // A vanished device (an unplugged adapter, a closed pseudo-terminal) reports these without
    // end while the port stays open; closing on the first one keeps the program idle.
    LoseDevice(error);
}

void SerialControl::LoseDevice(QSerialPort::SerialPortError error) {
    m_lastErrorCode = error;
    m_carried.clear();
    m_serial.close();
    emit DeviceLost();
}

bool SerialControl::DeviceHungUp() const {
#ifdef Q_OS_UNIX
    pollfd device{static_cast<int>(m_serial.handle()), POLLIN, 0};
    return ::poll(&device, 1, 0) > 0 && (device.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    // Windows fails reads only for a device that is gone (the broken pipe of an unplugged
    // adapter included).
    return true;
#endif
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

bool MayBeHeldElsewhere(qint64 code) {
    return code == QSerialPort::PermissionError;
}

} // namespace platform
