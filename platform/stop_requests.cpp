#include "platform/stop_requests.h"

#include <QSocketNotifier>
#include <csignal>
#include <utility>

#ifdef _WIN32
#include <mutex>
#include <windows.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace platform {

#ifdef _WIN32

namespace {

// The watching object, for the handler, which Windows runs on a thread of its own.
std::mutex watcherMutex;
StopRequests* watcher = nullptr;
// Set once the watching object is gone, which the program destroys after it has closed its
// port: Windows ends the process as soon as the handler returns from a closing console.
HANDLE stopped = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    {
        const std::lock_guard lock(watcherMutex);
        if (!watcher)
            return FALSE;
        QMetaObject::invokeMethod(watcher, &StopRequests::Requested, Qt::QueuedConnection);
    }
    const bool ending =
        event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    // Windows allows a closing console about five seconds.
    if (ending && stopped)
        WaitForSingleObject(stopped, 10000);
    return TRUE;
}

} // namespace

StopRequests::StopRequests(QObject* parent) : QObject(parent) {
    stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    {
        const std::lock_guard lock(watcherMutex);
        watcher = this;
    }
    if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE))
        m_failure = QStringLiteral("cannot watch the console (error %1)").arg(GetLastError());
}

StopRequests::~StopRequests() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    {
        const std::lock_guard lock(watcherMutex);
        watcher = nullptr;
    }
    if (stopped) {
        SetEvent(stopped);
        CloseHandle(std::exchange(stopped, nullptr));
    }
}

#else

namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP};

// A signal handler may only write to a descriptor; the loop reads the other end.
int ends[2] = {-1, -1};

void WakeLoop(int) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t ignored = ::write(ends[0], &byte, 1);
}

} // namespace

StopRequests::StopRequests(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        m_failure = QStringLiteral("cannot make a socket pair for signals");
        return;
    }
    m_notifier = new QSocketNotifier(ends[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // One request for every signal; read, so that the notifier rests until the next.
        char bytes[16];
        for (ssize_t got; (got = ::read(ends[1], bytes, sizeof bytes)) > 0;)
            for (ssize_t request = 0; request < got; ++request)
                emit Requested();
    });
    struct sigaction action {};
    action.sa_handler = WakeLoop;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int signal : Signals)
        ::sigaction(signal, &action, nullptr);
    // Standard output or error may be a pipe whose reader has gone; that must not end the
    // program.
    std::signal(SIGPIPE, SIG_IGN);
}

StopRequests::~StopRequests() {
    if (m_failure.isEmpty())
        for (const int signal : Signals)
            std::signal(signal, SIG_DFL);
    delete m_notifier;
    for (int& end : ends)
        if (end >= 0)
            ::close(std::exchange(end, -1));
}

#endif

} // namespace platform
