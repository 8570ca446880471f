// The real main window with pseudo-terminals playing the panels in its port list.
#pragma once

#include "support/pty_pair.h"
#include "support/returning_device.h"
#include "support/seams.h"
#include "support/window_fixture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace testing {

// The window (WindowSetUp) with one pseudo-terminal per panel in its port list, in that order. Each
// is listed under a device path of the test's own, which goes with the panel when it is unplugged:
// the system soon gives a freed pseudo-terminal's number to another program, and the window,
// looking for its panel again, must not find that one. The ticks are the test's own
// (testing::Ticks); install them first.
class PanelWindow {
public:
    explicit PanelWindow(int panels = 1);

    PtyPair& panel(int i = 0) { return *m_panels.at(static_cast<size_t>(i)); }
    // The device path under which the window lists the panel.
    QString devicePath(int i = 0) const { return m_devices.at(static_cast<size_t>(i))->path(); }
    // The panel goes away with its device path, as an unplugged adapter.
    void unplug(int i = 0);
    // A new panel is plugged in under the device path of one that went away.
    void plugInAgain(int i = 0);
    wdwMain& window() { return m_setUp.window(); }
    const QStringList& boxes() const { return m_setUp.boxes(); }
    template <typename Control> Control& control(const char* name) {
        return m_setUp.control<Control>(name);
    }

    // Chooses the row, as a person does; returns once the handler has returned.
    void choose(int row = 0);
    // Chooses the row; true when the four opening queries reached that panel and no box showed.
    bool connect(int row = 0);

    QStringList sentLines();
    QStringList receivedLines();
    QString status();

private:
    std::vector<std::unique_ptr<PtyPair>> m_panels;
    std::vector<std::unique_ptr<ReturningDevice>> m_devices;
    WindowSetUp m_setUp;
};

// The opening queries as they reach the panel.
inline const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

} // namespace testing
