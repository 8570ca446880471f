/*
 * Carries bytes between a test at the far end and a program at the port end of one
 * pseudo-terminal. The far end does not block, so sending and receiving retry in loops; receive(),
 * and send() on the application's thread, handle events between tries, which lets a program on
 * that thread go on. The port end blocks on reading and is held open here until destruction.
 */
#include "support/pty_pair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testing {
namespace {

bool OnTheApplicationsThread() {
    return QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Waits up to `waitMs` for the descriptor to be ready for `events`.
bool WaitFor(int fd, short events, int waitMs) {
    pollfd ready{fd, events, 0};
    // A descriptor that reports only a hang-up or an error counts as not ready.
    return ::poll(&ready, 1, waitMs) > 0 && (ready.revents & events) != 0;
}

} // namespace

PtyPair::PtyPair() {
    char name[256] = {};
    termios raw{};
    // Raw mode passes bytes through unchanged, with no echo and no line editing.
    cfmakeraw(&raw);
    // A plain read at the port end waits for at least one byte.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::openpty(&m_farEnd, &m_portEnd, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    ::fcntl(m_farEnd, F_SETFL, ::fcntl(m_farEnd, F_GETFL) | O_NONBLOCK);
    // A program that the test starts must not hold the ends open: closing the far end is how
    // the panel goes away.
    for (const int end : {m_farEnd, m_portEnd})
        ::fcntl(end, F_SETFD, ::fcntl(end, F_GETFD) | FD_CLOEXEC);
    m_portPath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeFarEnd();
    ::close(m_portEnd);
}

void PtyPair::send(const QByteArray& bytes) const {
    const std::atomic<bool> never = false;
    send(bytes, never);
}

bool PtyPair::send(const QByteArray& bytes, const std::atomic<bool>& stop) const {
    for (qsizetype written = 0; written < bytes.size();) {
        if (stop)
            return false;
        // A write may take only part: if 10 of 24 bytes go, the next try starts at offset 10 with
        // 14 left. On a full line it fails with EAGAIN and the offset stays.
        const ssize_t n = ::write(m_farEnd, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        if (n > 0) {
            written += n;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            throw std::runtime_error("write at the far end failed");
        } else if (OnTheApplicationsThread()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        } else {
            WaitFor(m_farEnd, POLLOUT, 10);
        }
    }
    return true;
}

QByteArray PtyPair::takeReceived(int waitMs) const {
    QByteArray received;
    if (waitMs > 0 && !WaitFor(m_farEnd, POLLIN, waitMs))
        return received;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(m_farEnd, chunk, sizeof chunk);
        // Reached when the line is drained (EAGAIN), and also after closeFarEnd(), when the
        // descriptor is -1.
        if (n <= 0)
            return received;
        received.append(chunk, n);
    }
}

QByteArray PtyPair::receive(qsizetype count, int timeoutMs) const {
    QByteArray received = takeReceived();
    const QDeadlineTimer deadline(timeoutMs);
    // The result can be longer than `count`, as takeReceived() empties the line, or shorter once
    // the time is up.
    while (received.size() < count && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        received += takeReceived(1);
    }
    return received;
}

void PtyPair::readAtPortEnd(qsizetype count) const {
    char buffer[65536];
    for (qsizetype taken = 0; taken < count;) {
        const ssize_t n = ::read(m_portEnd, buffer, sizeof buffer);
        if (n > 0)
            taken += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("read at the port end failed");
    }
}

void PtyPair::closeFarEnd() {
    if (m_farEnd >= 0)
        ::close(m_farEnd);
    // Lets the destructor follow an earlier call without closing the number again, which may by
    // then belong to another file.
    m_farEnd = -1;
}

} // namespace testing
