// The ways a user or the system asks a console program to stop, as one signal on the event
// loop: SIGINT (Ctrl-C), SIGTERM (systemd's stop, kill) and SIGHUP (its terminal closed) on
// POSIX systems; Ctrl-C, Ctrl-Break and the console window closing on Windows. The program
// decides what stopping means: give the answers under way, close its port, leave the loop.
#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace platform {

// One at a time in a process; it watches from its construction to its destruction.
class StopRequests : public QObject {
    Q_OBJECT

public:
    explicit StopRequests(QObject* parent = nullptr);
    ~StopRequests() override;
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Empty while it watches; why not when it could not.
    const QString& Failure() const { return m_failure; }

signals:
    // Once for each request, on the thread that made this object.
    void Requested();

private:
    QString m_failure;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace platform
