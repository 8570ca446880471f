// Ends the event loop on SIGINT, SIGTERM and SIGHUP, so that the simulator withdraws its
// announcement and closes its port as on a normal exit.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace sim {

class QuitOnSignals : public QObject {
    Q_OBJECT

public:
    explicit QuitOnSignals(QObject* parent = nullptr);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace sim
