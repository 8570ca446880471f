#include "simulator/panel_port.h"

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <pty.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sim {
namespace {

void CloseDescriptor(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A notifier may be the one whose signal is running: it goes once control is back in the loop.
void Retire(QSocketNotifier*& notifier) {
    if (notifier) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    notifier = nullptr;
}

} // namespace

PanelPort::PanelPort(QObject* parent) : QObject(parent) {
    char name[PATH_MAX] = {};
    termios raw{};
    cfmakeraw(&raw);
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    m_path = QFile::decodeName(name);

    m_input = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_input, &QSocketNotifier::activated, this, &PanelPort::ReadInput);
    m_output = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
    m_output->setEnabled(false);
    connect(m_output, &QSocketNotifier::activated, this, &PanelPort::WriteQueued);

    // Our own descriptor was opened before the watch, so every opening seen is the program's.
    m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_watch >= 0 && ::inotify_add_watch(m_watch, name, IN_OPEN | IN_CLOSE) < 0)
        CloseDescriptor(m_watch);
    if (m_watch >= 0) {
        m_openings = new QSocketNotifier(m_watch, QSocketNotifier::Read, this);
        connect(m_openings, &QSocketNotifier::activated, this, &PanelPort::TakeOpenings);
    }
}

PanelPort::~PanelPort() {
    Unplug();
}

void PanelPort::Send(const QByteArray& bytes) {
    if (m_master < 0)
        return;
    m_queued.append(bytes);
    WriteQueued();
}

qsizetype PanelPort::unreadBytes() const {
    int waiting = 0;
    if (m_slave >= 0 && ::ioctl(m_slave, FIONREAD, &waiting) != 0)
        waiting = 0;
    return m_queued.size() + waiting;
}

void PanelPort::WriteQueued() {
    while (!m_queued.isEmpty() && m_master >= 0) {
        const ssize_t written = ::write(m_master, m_queued.constData(), size_t(m_queued.size()));
        if (written > 0)
            m_queued.remove(0, written);
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break; // full for now (or gone): wait until the terminal takes more
    }
    if (m_output)
        m_output->setEnabled(!m_queued.isEmpty());
}

void PanelPort::ReadInput() {
    // An opening that came before these bytes must be seen first: bytes of a new connection
    // belong after it.
    TakeOpenings();
    char buffer[4096];
    QByteArray received;
    for (;;) {
        const ssize_t count = ::read(m_master, buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, count);
        else if (count < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    if (!received.isEmpty())
        emit Received(received);
}

void PanelPort::TakeOpenings() {
    if (m_watch < 0)
        return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(m_watch, buffer, sizeof buffer);
        if (count <= 0)
            return;
        for (ssize_t at = 0; at < count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + event->len);
            if (event->mask & IN_OPEN) {
                ++m_openers;
                // What the panel said while no one listened is lost, as on a real line.
                ::tcflush(m_slave, TCIFLUSH);
                emit Opened();
            } else if ((event->mask & IN_CLOSE) && m_openers > 0) {
                --m_openers;
            }
        }
    }
}

void PanelPort::Unplug() {
    Retire(m_input);
    Retire(m_output);
    Retire(m_openings);
    m_queued.clear();
    CloseDescriptor(m_watch);
    CloseDescriptor(m_master);
    CloseDescriptor(m_slave);
}

} // namespace sim
