// The serial facility: line settings on every open, bytes in and out unchanged, and ports
// that will not open, each with its code.
#include "platform/announced_ports.h"
#include "platform/serial_control.h"
#include "support/pty_pair.h"
#include "support/seams.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class tst_Platform : public QObject {
    Q_OBJECT

private slots:
    void openAppliesTheLineSettingsEveryTime();
    void bytesTravelUnchanged();
    void writeOnAPortThatIsNotOpenFails();
    void readThatFindsNothingIsNoLoss_data();
    void readThatFindsNothingIsNoLoss();
    void portThatWillNotOpen_data();
    void portThatWillNotOpen();
};

namespace {

termios LineSettingsOf(const QString& path) {
    termios settings{};
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcgetattr(fd, &settings);
        ::close(fd);
    }
    return settings;
}

bool OpenOn(platform::SerialControl& control, const testing::PtyPair& pty) {
    control.SetSerialPort({QStringLiteral("pty"), pty.portPath()});
    return control.Open();
}

QSocketNotifier* ReadNotifierOf(const platform::SerialControl& control) {
    for (QSocketNotifier* notifier : control.findChildren<QSocketNotifier*>())
        if (notifier->type() == QSocketNotifier::Read)
            return notifier;
    return nullptr;
}

} // namespace

void tst_Platform::openAppliesTheLineSettingsEveryTime() {
    testing::PtyPair pty;
    platform::SerialControl control;
    for (int round = 0; round < 2; ++round) {
        // Spoil the settings between opens: the next open must put them back.
        termios spoiled = LineSettingsOf(pty.portPath());
        cfsetspeed(&spoiled, B115200);
        spoiled.c_cflag |= PARENB | CSTOPB | CRTSCTS;
        spoiled.c_iflag |= IXON;
        const int fd = ::open(pty.portPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        QVERIFY(fd >= 0);
        tcsetattr(fd, TCSANOW, &spoiled);
        ::close(fd);

        QVERIFY(OpenOn(control, pty)); // DTR is refused by a pty; the open stands
        const termios settings = LineSettingsOf(pty.portPath());
        QCOMPARE(cfgetospeed(&settings), speed_t(B9600));
        QCOMPARE(cfgetispeed(&settings), speed_t(B9600));
        QCOMPARE(settings.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(settings.c_iflag & (IXON | IXOFF), tcflag_t(0));
        control.Close();
        control.Close(); // harmless when already closed
        QVERIFY(!control.IsOpen());
    }
}

void tst_Platform::bytesTravelUnchanged() {
    testing::PtyPair pty;
    platform::SerialControl control;
    QVERIFY(OpenOn(control, pty));

    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.append(static_cast<char>(byte));
    QByteArray received;
    connect(&control, &platform::SerialControl::DataAvailable, this,
            [&] { received += control.ReadAll(); });
    pty.send(everyByte);
    QTRY_COMPARE(received, everyByte);

    QVERIFY(control.Write(QStringLiteral(">B255<")));
    QCOMPARE(pty.receive(6), QByteArray(">B255<"));
}

void tst_Platform::writeOnAPortThatIsNotOpenFails() {
    platform::SerialControl control;
    QVERIFY(!control.Write(QStringLiteral(">LOOO<")));
}

void tst_Platform::readThatFindsNothingIsNoLoss_data() {
    // What the read that finds nothing leaves in errno decides how Qt reports it: a read error,
    // or a resource error after which Qt reads no more.
    QTest::addColumn<int>("leftOver");
    QTest::newRow("read error") << 0;
    QTest::newRow("resource error") << EAGAIN;
}

void tst_Platform::readThatFindsNothingIsNoLoss() {
    QFETCH(int, leftOver);
    testing::PtyPair pty;
    platform::SerialControl control;
    QVERIFY(OpenOn(control, pty));
    QSignalSpy lost(&control, &platform::SerialControl::DeviceLost);
    QSocketNotifier* readNotifier = ReadNotifierOf(control);
    QVERIFY(readNotifier);

    // The port's read notification comes after another read took the bytes it was raised for,
    // and finds nothing: the device is still there.
    errno = leftOver;
    QEvent activation(QEvent::SockAct);
    QCoreApplication::sendEvent(readNotifier, &activation);
    QCOMPARE(lost.count(), 0);
    QVERIFY(control.IsOpen());

    // And the port reads on by itself.
    QSignalSpy available(&control, &platform::SerialControl::DataAvailable);
    pty.send("*L01~");
    QTRY_VERIFY(!available.isEmpty());
    QByteArray received = control.ReadAll();
    QVERIFY(QTest::qWaitFor([&] { return (received += control.ReadAll()).size() >= 5; }));
    QCOMPARE(received, QByteArray("*L01~"));

    // A device that really goes is still a loss.
    pty.closeFarEnd();
    QTRY_COMPARE(lost.count(), 1);
    QVERIFY(!control.IsOpen());
}

void tst_Platform::portThatWillNotOpen_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::addColumn<int>("code");
    QTest::newRow("no port at all") << "none" << int(QSerialPort::DeviceNotFoundError);
    QTest::newRow("no such device")
        << "/dev/kelvane-no-such-port" << int(QSerialPort::DeviceNotFoundError);
    // Qt keeps a lock file per device path; a second opener gets PermissionError.
    QTest::newRow("held by another opener") << "held" << int(QSerialPort::PermissionError);
    QTest::newRow("not a serial port")
        << "/dev/null" << int(QSerialPort::UnsupportedOperationError);
    // Its pseudo-terminal may have gone to another program since.
    QTest::newRow("simulator no longer announced")
        << "withdrawn" << int(QSerialPort::DeviceNotFoundError);
}

void tst_Platform::portThatWillNotOpen() {
    QFETCH(QString, obstacle);
    QFETCH(int, code);
    const testing::PrivateRuntimeDirectory noAnnouncements;
    testing::PtyPair pty;
    platform::PortInfo port{QStringLiteral("port"), pty.portPath()};
    QSerialPort holder(pty.portPath());
    if (obstacle == u"held")
        QVERIFY(holder.open(QIODevice::ReadWrite));
    else if (obstacle == u"withdrawn")
        port = {platform::SimulatedPanelName(pty.portPath()), pty.portPath(), true};
    else if (obstacle == u"none")
        port = {};
    else
        port.location = obstacle;

    platform::SerialControl control;
    control.SetSerialPort(port);
    QVERIFY(!control.Open());
    QCOMPARE(control.LastErrorCode(), qint64(code));
    QVERIFY(!control.IsOpen());
    QVERIFY(!control.Write(QStringLiteral(">LOOO<")));
    QCOMPARE(pty.takeReceived(), QByteArray());

    // Once the obstacle is gone, the same control opens.
    holder.close();
    QVERIFY(OpenOn(control, pty));
}

QTEST_GUILESS_MAIN(tst_Platform)
#include "tst_platform.moc"
