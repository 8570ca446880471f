/*
 * Holds both ends of one pseudo-terminal, so that a benchmark can play the device at the far end
 * while a program opens the other by its path. Writes and reads loop until the whole amount has
 * passed, and a drain thread can keep the far end empty meanwhile.
 */
#include "pseudo_terminal.h"

#include <cerrno>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace bench {
PseudoTerminal::PseudoTerminal() {
    char name[256] = {};
    termios raw{};
    // Without raw mode the terminal would echo input, translate line ends and hold bytes back
    // until a line is complete.
    cfmakeraw(&raw);
    // A read at the port end waits for at least one byte, as a plain blocking read loop would.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (openpty(&m_farEnd, &m_portEnd, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_portPath = QString::fromLocal8Bit(name);
}

PseudoTerminal::~PseudoTerminal() {
    ::close(m_farEnd);
    ::close(m_portEnd);
}

void PseudoTerminal::WriteAtFarEnd(const QByteArray& bytes) const {
    for (qsizetype written = 0; written < bytes.size();) {
        const ssize_t n = ::write(m_farEnd, bytes.constData() + written,
                                  static_cast<size_t>(bytes.size() - written));
        // A write may take only part of the bytes; an interrupted or momentarily refused one is
        // tried again.
        if (n > 0)
            written += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("write at the far end failed");
    }
}

void PseudoTerminal::ReadAtPortEnd(qsizetype count) const {
    char buffer[65536];
    for (qsizetype taken = 0; taken < count;) {
        const ssize_t n = ::read(m_portEnd, buffer, sizeof buffer);
        if (n > 0)
            taken += n;
        else if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("read at the port end failed");
    }
}

qsizetype PseudoTerminal::DrainFarEnd() const {
    char buffer[4096];
    qsizetype taken = 0;
    // The first wait is short, so that a drain thread notices soon that it is to stop.
    for (int waitMs = 50;; waitMs = 0) {
        // Later rounds wait 0 ms, so the call returns once the line is empty.
        pollfd ready{m_farEnd, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) <= 0 || !(ready.revents & POLLIN))
            return taken;
        const ssize_t n = ::read(m_farEnd, buffer, sizeof buffer);
        if (n <= 0)
            return taken;
        taken += n;
    }
}

// The terminal must outlive this object, whose thread is stopped and joined on destruction.
FarEndDrain::FarEndDrain(const PseudoTerminal& terminal)
    : m_thread([&terminal](std::stop_token stop) {
          while (!stop.stop_requested())
              terminal.DrainFarEnd();
      }) {}

} // namespace bench
