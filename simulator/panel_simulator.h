// The running simulator: the panel on its pseudo-terminal, with the behaviours of real panels
// and cables that its options switch on.
#pragma once

#include "simulator/answer_faults.h"
#include "simulator/pacer.h"
#include "simulator/panel_port.h"
#include "simulator/port_announcement.h"
#include "simulator/simulated_panel.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>
#include <memory>
#include <optional>

namespace sim {

struct Options {
    PanelState initial;
    std::optional<char> frequencyAnswer;
    Pacing pacing;
    Faults faults;
    int ignoreAfterOpenMs = 0; // 0: listens at once
    int garbageEveryMs = 0;    // 0: never sends anything unasked
    int unplugAfterFrames = 0; // 0: never unplugs
    quint32 seed = 0;
    bool verbose = false;
};

class PanelSimulator : public QObject {
    Q_OBJECT

public:
    explicit PanelSimulator(const Options& options, QObject* parent = nullptr);

    QString portPath() const { return m_port.path(); }

    // Announces the port to the program until the simulator stops; returns why not, if not.
    QString Announce();

signals:
    // The panel's end is closed after the frames that --unplug-after allows.
    void Unplugged();

private:
    void OnOpened();
    void OnReceived(const QByteArray& bytes);
    void SendGarbage();
    void UnplugOnceAnswersAreRead();
    void Log(const char* what, const QByteArray& bytes) const;

    Options m_options;
    QRandomGenerator m_random;
    PanelPort m_port;
    SimulatedPanel m_panel;
    AnswerFaults m_faults;
    Pacer m_pacer;
    std::unique_ptr<PortAnnouncement> m_announcement;
    QDeadlineTimer m_deafUntil;
    QTimer m_garbageTimer;
    QTimer m_unplugTimer;
    int m_framesAnswered = 0;
    int m_unplugChecks = 0;
    int m_quietChecks = 0;
    bool m_unplugging = false;
};

} // namespace sim
