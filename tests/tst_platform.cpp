// The layer over Qt and the serial port: line settings on every open, bytes in and out one
// character per byte, failures stopped at the edge of a handler.
#include "platform/failure.h"
#include "platform/serial_control.h"
#include "support/pty_pair.h"
#include "support/seams.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

class PlatformTest : public QObject {
    Q_OBJECT

private slots:
    void openAppliesTheLineSettingsEveryTime();
    void bytesTravelOneCharacterPerByte();
    void writeOnAPortThatIsNotOpenRaises();
    void openWithoutAPortFails();
    void failuresStopAtTheHandler_data();
    void failuresStopAtTheHandler();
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

} // namespace

void PlatformTest::openAppliesTheLineSettingsEveryTime() {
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

        QVERIFY(testing::OpenOn(control, pty)); // DTR is refused by a pty; the open stands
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

void PlatformTest::bytesTravelOneCharacterPerByte() {
    testing::PtyPair pty;
    platform::SerialControl control;
    QVERIFY(testing::OpenOn(control, pty));

    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.append(static_cast<char>(byte));
    QString received;
    connect(&control, &platform::SerialControl::DataAvailable, this,
            [&] { received += control.ReadAll(); });
    pty.send(everyByte);
    QVERIFY(QTest::qWaitFor([&] { return received.size() >= 256; }));
    QCOMPARE(received, QString::fromLatin1(everyByte));

    control.Write(QStringLiteral(">B255<"));
    QCOMPARE(pty.receive(6), QByteArray(">B255<"));
}

void PlatformTest::writeOnAPortThatIsNotOpenRaises() {
    platform::SerialControl control;
    try {
        control.Write(QStringLiteral(">LOOO<"));
        QFAIL("a write on a closed port returned normally");
    } catch (const platform::Failure& failure) {
        QVERIFY(failure.message().contains(QStringLiteral("not open")));
    }
}

void PlatformTest::openWithoutAPortFails() {
    platform::SerialControl control;
    QVERIFY(!control.Open());
    QCOMPARE(control.LastErrorCode(), qint64(QSerialPort::DeviceNotFoundError));
    control.SetSerialPort(platform::SerialPort(99)); // an index that names no port
    QVERIFY(!control.Open());
    QCOMPARE(control.LastErrorCode(), qint64(QSerialPort::DeviceNotFoundError));
}

void PlatformTest::failuresStopAtTheHandler_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("failure") << 0 << "the port is gone";
    QTest::newRow("standard exception") << 1 << "out of range";
    QTest::newRow("anything else") << 2 << "An unknown failure occurred.";
}

void PlatformTest::failuresStopAtTheHandler() {
    QFETCH(int, kind);
    QFETCH(QString, shown);
    testing::MessageBoxRecorder boxes;
    QAction source;
    int calls = 0;
    platform::ConnectHandler(&source, &QAction::triggered, this, [&] {
        ++calls;
        if (kind == 0)
            throw platform::Failure(QStringLiteral("the port is gone"));
        if (kind == 1)
            throw std::out_of_range("out of range");
        throw 42;
    });
    source.trigger();
    source.trigger(); // the program goes on
    QCOMPARE(calls, 2);
    QCOMPARE(boxes.texts(), (QStringList{shown, shown}));
}

QTEST_MAIN(PlatformTest)
#include "tst_platform.moc"
