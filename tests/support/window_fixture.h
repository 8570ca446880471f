// The real main window as a person meets it: its controls found by their names, its panes read
// line by line, its rows chosen with the keyboard, and one fixture with pseudo-terminals playing
// the panels in its port list.
#pragma once

#include "support/pty_pair.h"
#include "support/returning_device.h"
#include "support/seams.h"
#include "window/failure_box.h"
#include "window/main_window.h"

#include <QStringList>
#include <memory>
#include <stdexcept>
#include <vector>

class QComboBox;
class QPlainTextEdit;

namespace testing {

// A control of the window, by its object name.
template <typename Control> Control& Find(const QWidget& window, const char* name) {
    auto* control = window.findChild<Control*>(QLatin1StringView(name));
    if (!control)
        throw std::runtime_error(std::string("no control named ") + name);
    return *control;
}

// The pane's lines as stored, the empty one after the last line end included; no character is
// replaced (U+00A0 stays, unlike toPlainText()).
QStringList Lines(const QPlainTextEdit& pane);

// Picks a row of a popup as a person would: opens its list, moves to the row with the arrow
// keys and takes it with Return.
void ChooseRow(QComboBox& popup, int row);

// Message boxes are recorded instead of shown, for as long as this lives.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    // Every text shown so far, in order.
    const QStringList& texts() const { return m_texts; }

private:
    QStringList m_texts;
    window::MessageBoxSink m_previous;
};

// The window with one pseudo-terminal per panel in its port list, in that order, and message
// boxes recorded. Each is listed under a device path of the test's own, which goes with the
// panel when it is unplugged: the system soon gives a freed pseudo-terminal's number to
// another program, and the window, looking for its panel again, must not find that one. The
// ticks are the test's own (testing::Ticks); install them first.
class PanelWindow {
public:
    explicit PanelWindow(int panels = 1);

    PtyPair& panel(int i = 0) { return *m_panels.at(static_cast<size_t>(i)); }
    // The device path under which the window lists the panel.
    QString devicePath(int i = 0) const { return m_devices.at(static_cast<size_t>(i))->path(); }
    // The panel goes away with its device path, as an unplugged adapter.
    void unplug(int i = 0);
    PortList& ports() { return m_ports; }
    wdwMain& window() { return *m_window; }
    const QStringList& boxes() const { return m_boxes.texts(); }
    template <typename Control> Control& control(const char* name) {
        return Find<Control>(*m_window, name);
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
    PortList m_ports;
    MessageBoxRecorder m_boxes;
    std::unique_ptr<wdwMain> m_window;
};

// The opening queries as they reach the panel.
inline const QByteArray OpeningQueries = ">SOOO<>JOOO<>VOOO<>QOOO<";

} // namespace testing
