/*
 * Runs the real window against pseudo-terminals and addresses them by index: panel i, its device
 * link and row i of the port list belong together. A test drives the window through its controls
 * and reads results from two sides, the bytes at a panel's far end and the text in the window.
 */
#include "support/panel_window.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>

namespace testing {
namespace {

std::vector<std::unique_ptr<PtyPair>> MakePanels(int count) {
    std::vector<std::unique_ptr<PtyPair>> panels;
    for (int i = 0; i < count; ++i)
        panels.push_back(std::make_unique<PtyPair>());
    return panels;
}

std::vector<std::unique_ptr<ReturningDevice>>
PlugIn(const std::vector<std::unique_ptr<PtyPair>>& panels) {
    std::vector<std::unique_ptr<ReturningDevice>> devices;
    for (const auto& panel : panels) {
        devices.push_back(std::make_unique<ReturningDevice>());
        devices.back()->plugIn(*panel);
    }
    return devices;
}

QList<panel::PortInfo> PortsOf(const std::vector<std::unique_ptr<ReturningDevice>>& devices) {
    QList<panel::PortInfo> ports;
    for (size_t i = 0; i < devices.size(); ++i)
        ports.append({QStringLiteral("pty%1").arg(i), devices[i]->path()});
    return ports;
}

} // namespace

// Built in the order of their declaration, as each member needs the one before: devices link to
// panels, and the port list names the devices' paths.
PanelWindow::PanelWindow(int panels)
    : m_panels(MakePanels(panels)), m_devices(PlugIn(m_panels)), m_setUp(PortsOf(m_devices)) {}

void PanelWindow::unplug(int i) {
    panel(i).closeFarEnd();
    m_devices.at(static_cast<size_t>(i))->unplug();
}

void PanelWindow::plugInAgain(int i) {
    auto& panel = m_panels.at(static_cast<size_t>(i));
    // The new pair opens before the assignment closes the old one, so the two cannot get the same
    // pseudo-terminal number.
    panel = std::make_unique<PtyPair>();
    m_devices.at(static_cast<size_t>(i))->plugIn(*panel);
}

void PanelWindow::choose(int row) {
    ChooseRow(control<QComboBox>("pmPorts"), row);
}

bool PanelWindow::connect(int row) {
    const qsizetype boxesBefore = boxes().size();
    choose(row);
    // Extra bytes fail the comparison as missing ones do, since receive() hands over whatever has
    // come.
    return panel(row).receive(OpeningQueries.size()) == OpeningQueries &&
           boxes().size() == boxesBefore;
}

QStringList PanelWindow::sentLines() {
    return Lines(control<QPlainTextEdit>("taSent"));
}

QStringList PanelWindow::receivedLines() {
    return Lines(control<QPlainTextEdit>("taReceived"));
}

QString PanelWindow::status() {
    return control<QLabel>("lbStatus").text();
}

} // namespace testing
