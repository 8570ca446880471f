/*
 * Runs helper programs as child processes and times request and answer exchanges on a serial port
 * opened directly. A child is started with its own runtime folder, then read line by line until it
 * prints an expected mark, often the port path that a direct line opens next. Failures to start,
 * open or answer become exceptions, and single waits are bounded by PatienceMs.
 */
#include "children.h"

#include "measure.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <termios.h>
#include <unistd.h>

namespace bench {

// Child processes inherit the affinity mask, so this must run before the first Child is built;
// programs already running keep their own mask.
void KeepToOneProcessor() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0)
        throw std::runtime_error("cannot keep the benchmark on one processor");
}

Child::Child(const QString& program, const QStringList& arguments, const QString& runtime,
             const QProcessEnvironment& extra) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // Inserted last, so a variable in the extra set replaces the inherited one of the same name,
    // even XDG_RUNTIME_DIR.
    environment.insert(extra);
    m_process.setProcessEnvironment(environment);
    // It ends with the benchmark, even one that is killed.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(PatienceMs))
        throw std::runtime_error("cannot start " + program.toStdString());
}

Child::~Child() {
    m_process.terminate();
    if (!m_process.waitForFinished(PatienceMs))
        m_process.kill();
}

QByteArray Child::LineWith(QProcess::ProcessChannel channel, const QByteArray& mark) {
    m_process.setReadChannel(channel);
    // The wait fails once the program has exited, but lines already buffered are still searched.
    // Lines without the mark are dropped, and the patience starts again with each wait.
    while (m_process.waitForReadyRead(PatienceMs) || m_process.canReadLine())
        while (m_process.canReadLine())
            if (const QByteArray line = m_process.readLine().trimmed(); line.contains(mark))
                return line;
    throw std::runtime_error("no line with \"" + mark.toStdString() + "\" from " +
                             m_process.program().toStdString());
}

DirectLine::DirectLine(const QByteArray& path) : m_fd(::open(path.constData(), O_RDWR | O_NOCTTY)) {
    termios settings{};
    if (m_fd < 0 || ::tcgetattr(m_fd, &settings) != 0)
        throw std::runtime_error("cannot open " + path.toStdString());
    ::cfmakeraw(&settings);
    ::tcsetattr(m_fd, TCSANOW, &settings);
}

DirectLine::~DirectLine() {
    ::close(m_fd);
}

double DirectLine::AnswersUs(const QList<QByteArray>& frames) {
    const auto start = Clock::now();
    for (const QByteArray& frame : frames)
        Exchange(frame);
    return MicrosecondsSince(start);
}

void DirectLine::Exchange(const QByteArray& frame) {
    if (::write(m_fd, frame.constData(), std::size_t(frame.size())) != frame.size())
        throw std::runtime_error("cannot write to the simulator");
    for (bool answered = false; !answered;) {
        pollfd readable{m_fd, POLLIN, 0};
        char buffer[64];
        ssize_t got = 0;
        if (::poll(&readable, 1, PatienceMs) != 1 ||
            (got = ::read(m_fd, buffer, sizeof buffer)) <= 0)
            throw std::runtime_error("the simulator did not answer");
        // An answer may come in pieces: after "*B99" the loop polls again, and "120~" ends it.
        answered = std::find(buffer, buffer + got, '~') != buffer + got;
    }
}

} // namespace bench
