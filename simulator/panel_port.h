// The panel's end of a new pseudo-terminal; the program opens the other end by its path as it
// would open a serial port.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace sim {

class PanelPort : public QObject {
    Q_OBJECT

public:
    // Opens the pseudo-terminal; throws std::runtime_error when the system has none to give.
    explicit PanelPort(QObject* parent = nullptr);
    ~PanelPort() override;
    PanelPort(const PanelPort&) = delete;
    PanelPort& operator=(const PanelPort&) = delete;

    // The path that the program opens, /dev/pts/<n>.
    QString path() const { return m_path; }

    // Whether openings of the port by other processes are seen (through inotify).
    bool watchesOpenings() const { return m_watch >= 0; }
    // Whether some other process has the port open now. Where openings cannot be watched, the
    // port counts as open all the time.
    bool isOpenElsewhere() const { return m_watch < 0 || m_openers > 0; }

    // Queues bytes for the program; they go out as fast as the terminal takes them.
    void Send(const QByteArray& bytes);
    // Bytes that are sent but that the program has not read yet, queued ones included.
    qsizetype unreadBytes() const;

    // Closes the panel's end for good: the program sees its cable pulled.
    void Unplug();

signals:
    void Received(const QByteArray& bytes);
    // Another process opened the port.
    void Opened();

private:
    void ReadInput();
    void TakeOpenings();
    void WriteQueued();

    int m_master = -1;
    // Held open so that the terminal lives between the program's connections.
    int m_slave = -1;
    // inotify descriptor watching the path for openings and closings; -1 when unavailable.
    int m_watch = -1;
    int m_openers = 0;
    QString m_path;
    QByteArray m_queued;
    QSocketNotifier* m_input = nullptr;
    QSocketNotifier* m_output = nullptr;
    QSocketNotifier* m_openings = nullptr;
};

} // namespace sim
