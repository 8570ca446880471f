#include "simulator/signal_quit.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may only write to a descriptor; the loop reads the other end.
int ends[2] = {-1, -1};

void WakeLoop(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(ends[0], &byte, 1);
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw std::runtime_error("cannot make a socket pair for signals");
    m_notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [] { QCoreApplication::quit(); });
    struct sigaction action {};
    action.sa_handler = WakeLoop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : Signals)
        ::sigaction(signal, &action, nullptr);
    // Standard output may be a pipe whose reader has gone; that must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);
}

QuitOnSignals::~QuitOnSignals() {
    for (const int signal : Signals)
        std::signal(signal, SIG_DFL);
    delete m_notifier;
    ::close(ends[0]);
    ::close(ends[1]);
    ends[0] = ends[1] = -1;
}

} // namespace sim
