// The program's one window: the port list, the panel controls, the labels that show what the
// panel reports and the two traffic panes, with the handlers that tie them to the serial port.
#pragma once

#include "platform/serial_control.h"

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

// Named in the window designer's style; the controls below keep their designer names too.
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

    // Received text after the last "~", not yet cut into responses.
    QString ReadBuffer;
    // Set while the program itself changes pmFreq, so that the change is not sent back.
    bool selfChange = false;

    // Members, in the order of creation; the window's widgets own them.
    platform::SerialControl* comPort1 = nullptr;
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

    // Writes a command frame to the port, then logs it in the sent pane.
    void SendCommand(const QString& frame);
    // Busy-waits the given number of seconds without handling any event.
    void Wait(qint64 seconds);
    // Logs one response in the received pane.
    void LogResponse(const QString& response);
    // Shows what one response reports in the labels and the frequency popup.
    void ProcessResponse(const QString& response);

    // Event handlers, each given the control that raised the event.
    void comPort1_DataAvailable(platform::SerialControl& port);
    // The body of comPort1_DataAvailable for one chunk read from the port: cuts it into
    // responses and hands each, in order, to LogResponse and then ProcessResponse.
    void TakeReceivedChunk(const QString& chunk);
    void pmPorts_Open(QComboBox& popup);
    void pmPorts_Change(QComboBox& popup);
    void btOn_Action(QPushButton& button);
    void btOff_Action(QPushButton& button);
    void clBrightness_Open(QSlider& slider);
    void clBrightness_ValueChanged(QSlider& slider);
    void taReceived_Open(QPlainTextEdit& pane);
    void taSent_Open(QPlainTextEdit& pane);
    void pmFreq_Change(QComboBox& popup);

    // Menu items of the shared menu bar, looked up by name.
    QAction* MenuItem(const QString& name) const;
    void AddMenuHandlers();
    // The window's own open handler: the control fit-up.
    void Event_Open();
    // Help > About...; true: the choice has been handled.
    bool HelpAbout_Action();

private:
    void Layout();
    void CreateControls();
    void AttachHandlers();
    void RaiseOpenEvents();
    void ShowReportedFrequency(qint64 row);
    void SetTrafficFont(QPlainTextEdit& pane);

    Shell m_shell;
};
