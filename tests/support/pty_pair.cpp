#include "support/pty_pair.h"

#include "platform/serial_control.h"

#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testing {

PtyPair::PtyPair() {
    char name[256] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&m_farEnd, &m_portEnd, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    fcntl(m_farEnd, F_SETFL, fcntl(m_farEnd, F_GETFL) | O_NONBLOCK);
    m_portPath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeFarEnd();
    if (m_portEnd >= 0)
        ::close(m_portEnd);
}

void PtyPair::send(const QByteArray& bytes) {
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(m_farEnd, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n > 0)
            written += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("write to the far end failed");
        else
            QTest::qWait(1); // the port end drains as the program reads
    }
}

QByteArray PtyPair::takeReceived() {
    QByteArray received;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_farEnd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        received.append(chunk, n);
    }
    return received;
}

QByteArray PtyPair::receive(qsizetype count, int timeoutMs) {
    QByteArray received = takeReceived();
    (void)QTest::qWaitFor(
        [&] {
            received += takeReceived();
            return received.size() >= count;
        },
        timeoutMs);
    return received;
}

void PtyPair::closeFarEnd() {
    if (m_farEnd >= 0)
        ::close(m_farEnd);
    m_farEnd = -1;
}

bool OpenOn(platform::SerialControl& control, const PtyPair& pty) {
    control.SetSerialPort({QStringLiteral("pty"), pty.portPath()});
    return control.Open();
}

} // namespace testing
