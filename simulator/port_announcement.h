// Announces the simulator's port in the user's runtime directory for as long as it lives, so
// that the program lists it beside the real ports (see platform/announced_ports.h).
#pragma once

#include "platform/port_info.h"

#include <QString>

namespace sim {

class PortAnnouncement {
public:
    // Writes the announcement under the given process id; when that fails the simulator still
    // runs, unannounced, and error() says why.
    PortAnnouncement(const platform::PortInfo& port, qint64 processId);
    // Withdraws it.
    ~PortAnnouncement();
    PortAnnouncement(const PortAnnouncement&) = delete;
    PortAnnouncement& operator=(const PortAnnouncement&) = delete;

    bool isAnnounced() const { return !m_path.isEmpty(); }
    QString path() const { return m_path; }
    QString error() const { return m_error; }

    // Removes the file; harmless when it was never written or is already gone.
    void Withdraw();

private:
    QString Announce(const platform::PortInfo& port, qint64 processId);

    QString m_path;
    QString m_error;
};

} // namespace sim
