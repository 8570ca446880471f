// What a run of kelvane-ctl drives: the panel's own port, or a kelvane-alpaca that holds it.
// Either carries out the panel's requests one at a time and says how each ended in the terms
// of the program's exit status.
#pragma once

#include "panel/report.h"
#include "panel/requests.h"

#include <QString>
#include <QStringList>

namespace ctl {

// The exit status, for scripts.
enum ExitStatus {
    Answered = 0,
    Failed = 1,
    WrongUsage = 2,
    PortWouldNotOpen = 3,
    NoAnswer = 4,
    DeviceWentAway = 5,
};

// How one request ended.
struct Ran {
    ExitStatus status = Failed;
    // Why, when it failed.
    QString failure;
    // The frames that went out, and the awaited answers that came.
    QStringList sent;
    QStringList answers;
    // What the answers reported.
    panel::PanelReport report;
};

class PanelAccess {
public:
    virtual ~PanelAccess() = default;

    // Opens the port, or reaches the server and has it connect the panel; Answered when the
    // requests can go, otherwise the status and why.
    virtual Ran Open() = 0;
    // Carries out the request, waiting on the event loop for its answers at most `timeoutMs`.
    virtual Ran Run(const panel::Request& request, int timeoutMs) = 0;
    // Through a server: the panel's port on the server's machine, once the server has said.
    virtual QString ServedPort() const { return {}; }
};

} // namespace ctl
