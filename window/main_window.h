// The program's one window: a view of the link to the panel. Its controls are the port list,
// the panel controls, the labels that show what the panel reports, the two traffic panes and a
// status bar that says where the connection stands; its handlers turn each control's event
// into one call on the link and each signal of the link into what the controls show.
#pragma once

#include "panel/link.h"
#include "panel/ports.h"
#include "panel/report.h"
#include "window/failure_box.h"

#include <QList>
#include <QMainWindow>
#include <QSet>
#include <QString>
#include <functional>

namespace panel {
// The window drives its link as a panel::Link; only its assembly (app/) and the tools that
// feed it bytes directly know it as the serial one.
class PanelLink;
} // namespace panel

class QAction;
class QComboBox;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QSlider;

// Named in the window designer's style; its controls keep their designer names as object names.
class wdwMain : public QMainWindow {
    Q_OBJECT

public:
    // What the window is built with; the program assembles them in one place (app/).
    struct Parts {
        // The link to the panel that the window drives and shows, with the monitor's profile
        // (panel::LinkProfile::Monitor); the window becomes its parent.
        panel::PanelLink* link = nullptr;
        // The menu bar to show, which the window then owns; without one the window shows an
        // empty bar of its own.
        QMenuBar* menuBar = nullptr;
        // Lists the ports when the port list is filled.
        panel::PortSource ports;
        // Finds further ports once the list is filled, and reaches them (servers on this
        // machine that hold a panel's port); the window becomes its parent. Optional.
        panel::PortFinder* finder = nullptr;
        // Where the window's message boxes show; it outlives the window.
        window::MessageBoxes* messageBoxes = nullptr;
        // Help > About...; true: the choice has been handled.
        std::function<bool()> about;
    };

    // Builds the window with its members, attaches their handlers and the link, shows it and
    // raises the open events.
    explicit wdwMain(const Parts& parts);
    ~wdwMain() override;

    // The link to the panel over a serial port, which the window drives and shows unless a
    // found port's row was chosen last.
    panel::PanelLink& Link() { return *m_link; }

    // Whether the port list has been filled: the pass of the event loop after the window was
    // shown (pmPorts_Open).
    bool PortsListed() const { return m_portsListed; }

    // A menu item of the shared menu bar, looked up by name.
    QAction* MenuItem(const QString& name) const;

signals:
    // Once, when the window's first picture is on the screen (or after a moment if it is not
    // painted) and the port list has been filled: what the window may do without is done then.
    void FirstPictureShown();

protected:
    bool event(QEvent* event) override;

private:
    void Layout();
    void CreateControls();
    void CreateStatusBar();
    void AttachHandlers();
    void AttachLink();
    // Makes the link the one that the window drives and shows, leaving the one before.
    void Reach(panel::Link& link);
    void AddMenuHandlers();
    void RaiseOpenEvents();
    void ListPortsOnce();

    // Control events, each given the control that raised it.
    void pmPorts_Open(QComboBox& popup);
    void pmPorts_Change(QComboBox& popup);
    void pmPorts_Found(QComboBox& popup, const panel::PortInfo& port);
    void btOn_Action(QPushButton& button);
    void btOff_Action(QPushButton& button);
    void clBrightness_ValueChanged(QSlider& slider);
    void taReceived_Open(QPlainTextEdit& pane);
    void taSent_Open(QPlainTextEdit& pane);
    void pmFreq_Change(QComboBox& popup);
    // The window's own open handler: the control fit-up.
    void Event_Open();
    // Help > About...; true: the choice has been handled.
    bool HelpAbout_Action();

    // What the link reports.
    void LogSentFrame(const QString& frame, const QString& asker);
    void LogResponse(const QString& response, const QString& asker);
    void ProcessResponse(const panel::PanelReport& report);
    void ShowState(const panel::LinkState& state);
    void ShowNotSent(const QString& frame);
    void ShowRefused(const QString& frame, const QString& why);

    void SendCommand(const QString& frame);
    void ShowReportedFrequency(qint64 code);
    void ShowAsCurrent(QWidget& display);
    // The ports of pmPorts' rows, in order.
    QList<panel::PortInfo> OfferedPorts() const;
    void ShowReportsAsLastKnown();
    void SetTrafficFont(QPlainTextEdit& pane);
    void SetBusy(bool busy);

    // A row of pmPorts: the port it was filled from and the link that reaches it.
    struct PortRow {
        panel::PortInfo port;
        panel::Link* link = nullptr;
    };

    Parts m_parts;
    panel::PanelLink* m_link = nullptr;
    // The link that the window drives and shows: the serial one or the finder's.
    panel::Link* m_active = nullptr;
    QList<PortRow> m_portRows;
    bool m_busy = false;
    bool m_portsListed = false;
    // The displays that show what a panel reported (lbID, lbVersion, lbBrightness, pmFreq).
    QSet<QWidget*> m_reportedDisplays;
    // Those of them shown greyed, as what the panel last reported.
    QSet<QWidget*> m_lastKnownDisplays;

    // The members that the window works with after creating them; the window's widgets own
    // them. The fixed captions (Label1, Label2, Label3, Label6) are only created.
    QComboBox* pmPorts = nullptr;
    QPushButton* btOn = nullptr;
    QPushButton* btOff = nullptr;
    QSlider* clBrightness = nullptr;
    QPlainTextEdit* taReceived = nullptr;
    QPlainTextEdit* taSent = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbBrightness = nullptr;
    QLabel* lbID = nullptr;
    QComboBox* pmFreq = nullptr;
    QLabel* lbStatus = nullptr;
};
