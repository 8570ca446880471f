// The program's one window: a view of the link to the panel. Its controls are the port list,
// the panel controls, the labels that show what the panel reports, the two traffic panes and a
// status bar that says where the connection stands; its handlers turn each control's event
// into one call on the link and each signal of the link into what the controls show.
#pragma once

#include "panel/report.h"
#include "panel/panel_link.h"
#include "platform/serial_ports.h"

#include <QList>
#include <QMainWindow>
#include <QString>
#include <functional>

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
    // What the application shell lends the window: its shared menu bar and the About handler.
    struct Shell {
        std::function<QMenuBar*()> menuBar;
        std::function<bool()> about;
    };

    // The shell that the shared instance is built with; set once at start-up.
    static void SetShell(Shell shell);
    // The one main window, created and shown on first use.
    static wdwMain& Instance();
    // Destroys the shared instance, if there is one (at the end of the application's life).
    static void ReleaseInstance();

    explicit wdwMain(const Shell& shell = {});
    ~wdwMain() override;

    // The link to the panel that the window drives and shows.
    panel::PanelLink& Link() { return *m_link; }

    // A menu item of the shared menu bar, looked up by name.
    QAction* MenuItem(const QString& name) const;

private:
    void Layout();
    void CreateControls();
    void CreateStatusBar();
    void AttachHandlers();
    void AttachLink();
    void AddMenuHandlers();
    void RaiseOpenEvents();

    // Control events, each given the control that raised it.
    void pmPorts_Open(QComboBox& popup);
    void pmPorts_Change(QComboBox& popup);
    void btOn_Action(QPushButton& button);
    void btOff_Action(QPushButton& button);
    void clBrightness_Open(QSlider& slider);
    void clBrightness_ValueChanged(QSlider& slider);
    void taReceived_Open(QPlainTextEdit& pane);
    void taSent_Open(QPlainTextEdit& pane);
    void pmFreq_Change(QComboBox& popup);
    // The window's own open handler: the control fit-up.
    void Event_Open();
    // Help > About...; true: the choice has been handled.
    bool HelpAbout_Action();

    // What the link reports.
    void LogSentFrame(const QString& frame);
    void LogResponse(const QString& response);
    void ProcessResponse(const panel::PanelReport& report);
    void ShowState(const panel::LinkState& state);
    void ShowNotSent(const QString& frame);

    void SendCommand(const QString& frame);
    void ShowReportedFrequency(qint64 row);
    void SetTrafficFont(QPlainTextEdit& pane);
    void SetBusy(bool busy);

    Shell m_shell;
    panel::PanelLink* m_link = nullptr;
    // The port that each row of pmPorts was filled from.
    QList<platform::PortInfo> m_portRows;
    // Set while the window itself changes pmFreq, so that the change is not sent back.
    bool m_selfChange = false;
    bool m_busy = false;

    // Members, in the order of creation; the window's widgets own them.
    QComboBox* pmPorts = nullptr;
    QPushButton* btOn = nullptr;
    QPushButton* btOff = nullptr;
    QSlider* clBrightness = nullptr;
    QPlainTextEdit* taReceived = nullptr;
    QPlainTextEdit* taSent = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lbVersion = nullptr;
    QLabel* lbBrightness = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* lbID = nullptr;
    QComboBox* pmFreq = nullptr;
    QLabel* lbStatus = nullptr;
};
