/*
 * Bytes read from the pseudo-terminal go to the simulated panel; its answers pass through the
 * faults and then the pacer, which writes them back to the port. Timers on the same event loop add
 * unasked garbage and carry out the unplugging. Once m_unplugging is set, input is ignored and
 * garbage stops, and the port closes when the program has read the last answers or the wait runs
 * out.
 */
#include "simulator/panel_simulator.h"

#include "platform/announced_ports.h"
#include "platform/text.h"

#include <cstdio>
#include <unistd.h>

namespace sim {
namespace {

// With 200 checks at most, the wait ends after about 2 s.
constexpr int UnplugCheckMs = 10;
// How long the answers before an unplug may wait for the program to read them.
constexpr int UnplugChecksAtMost = 200;
constexpr int MaximumGarbage = 16;

// The upper bound of bounded() is exclusive, hence each + 1: 1 to 16 characters from space to "~",
// so garbage may hold the answers' own "*" and "~".
QByteArray RandomGarbage(QRandomGenerator& random) {
    QByteArray garbage(random.bounded(1, MaximumGarbage + 1), '\0');
    for (char& c : garbage)
        c = static_cast<char>(random.bounded(' ', '~' + 1));
    return garbage;
}

} // namespace

// Members are initialised in the order of their declaration: the port and the seeded generator
// exist before the pacer that uses them, and the port outlives it.
PanelSimulator::PanelSimulator(const Options& options, QObject* parent)
    : QObject(parent), m_options(options), m_random(options.seed), m_panel(options.initial),
      m_faults(options.faults),
      m_pacer(options.pacing, m_random, [this](const QByteArray& bytes) { m_port.Send(bytes); }) {
    m_panel.ForceFrequencyAnswer(options.frequencyAnswer);
    connect(&m_port, &PanelPort::Opened, this, &PanelSimulator::OnOpened);
    connect(&m_port, &PanelPort::Received, this, &PanelSimulator::OnReceived);
    connect(&m_garbageTimer, &QTimer::timeout, this, &PanelSimulator::SendGarbage);
    if (options.garbageEveryMs > 0)
        m_garbageTimer.start(options.garbageEveryMs);
    connect(&m_unplugTimer, &QTimer::timeout, this, &PanelSimulator::UnplugOnceAnswersAreRead);
    // Without a view of the openings, the start is the one opening there is.
    if (!m_port.watchesOpenings())
        OnOpened();
}

QString PanelSimulator::Announce() {
    const platform::PortInfo port{platform::SimulatedPanelName(m_port.path()), m_port.path()};
    m_announcement = std::make_unique<PortAnnouncement>(port, ::getpid());
    return m_announcement->error();
}

void PanelSimulator::OnOpened() {
    Log("port opened", {});
    if (m_options.ignoreAfterOpenMs > 0) {
        m_deafUntil.setRemainingTime(m_options.ignoreAfterOpenMs);
        // Otherwise a frame cut off by the reopening would be completed by bytes that arrive after
        // the deaf time.
        m_panel.ForgetPartialFrame();
    }
}

void PanelSimulator::OnReceived(const QByteArray& bytes) {
    if (m_unplugging || !m_deafUntil.hasExpired()) {
        Log("ignored", bytes);
        return;
    }
    Log("received", bytes);
    for (const QByteArray& answer : m_panel.Receive(bytes)) {
        const QByteArray shaped = m_faults.Shape(answer);
        Log(m_faults.silent() ? "unanswered" : "answer", shaped.isEmpty() ? answer : shaped);
        m_pacer.QueueAnswer(shaped);
        // Only frames that the panel answers count. With a limit of 2, three frames in one chunk
        // get two answers; the third is dropped, though the panel has already carried that frame
        // out. The count is raised before it is compared, so a limit of 0 never matches.
        if (++m_framesAnswered == m_options.unplugAfterFrames) {
            m_unplugging = true;
            m_unplugTimer.start(UnplugCheckMs);
            return;
        }
    }
}

void PanelSimulator::SendGarbage() {
    // Only into a quiet line, or slow pacing would pile garbage up without end.
    if (m_unplugging || !m_port.isOpenElsewhere() || !m_pacer.IsIdle())
        return;
    const QByteArray garbage = RandomGarbage(m_random);
    Log("garbage", garbage);
    m_pacer.QueueUnsolicited(garbage);
}

void PanelSimulator::UnplugOnceAnswersAreRead() {
    // Two quiet checks in a row: bytes just written may not show as unread at once.
    const bool answersRead = m_pacer.IsIdle() && m_port.unreadBytes() == 0;
    m_quietChecks = answersRead ? m_quietChecks + 1 : 0;
    if (m_quietChecks < 2 && ++m_unplugChecks < UnplugChecksAtMost)
        return;
    m_unplugTimer.stop();
    // Withdrawn before the port closes, so that the program is not offered a dead port.
    m_announcement.reset();
    m_port.Unplug();
    Log("unplugged", {});
    emit Unplugged();
}

void PanelSimulator::Log(const char* what, const QByteArray& bytes) const {
    if (m_options.verbose)
        std::fprintf(stderr, "%s %s\n", what,
                     qPrintable(platform::Escaped(QString::fromLatin1(bytes))));
}

} // namespace sim
