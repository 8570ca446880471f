// The panel on its own port, through the same link as the window.
#pragma once

#include "ctl/access.h"
#include "panel/panel_link.h"

namespace ctl {

class PortAccess : public PanelAccess {
public:
    // With `verbose`, every frame and answer goes to standard error as it passes.
    PortAccess(const QString& port, qint64 settleSeconds, bool verbose);

    Ran Open() override;
    Ran Run(const panel::Request& request, int timeoutMs) override;

private:
    // Handles events until the panel has settled or its device went away.
    void AwaitSettled();

    QString m_port;
    panel::PanelLink m_link;
};

} // namespace ctl
