#include "window/main_window.h"

#include "panel/frames.h"
#include "panel/panel_link.h"
#include "platform/text.h"
#include "window/fit_up.h"
#include "window/last_known.h"
#include "window/status_text.h"
#include "window/traffic_pane.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QTimer>

namespace {

constexpr QSize ContentSize(800, 400);
constexpr QSize MinimumSize(64, 64);
constexpr QSize MaximumSize(32000, 32000);
// The frequency list opens on 977 Hz.
constexpr qint64 FirstShownFrequencyCode = 4;
// A window that is not painted at once (hidden by the platform) fills its port list all the same.
constexpr int LongestWaitForFirstPictureMs = 200;

// Whether what the panel reports now reaches the window: its port (or the server and the
// server's panel) is connected.
bool IsPanelAnswering(const panel::LinkState& state) {
    return state.kind == panel::LinkState::Kind::Connected && state.why.isEmpty();
}

// Creates a control on the content area at a fixed place, named after its member.
template <typename Control, typename... Args>
Control* Place(QWidget* content, const char* name, QRect bounds, Args&&... args) {
    auto* control = new Control(std::forward<Args>(args)..., content);
    control->setObjectName(QLatin1StringView(name));
    control->setGeometry(bounds);
    return control;
}

QLabel* PlaceLabel(QWidget* content, const char* name, QRect bounds, const QString& text) {
    auto* label = Place<QLabel>(content, name, bounds);
    // What the panel reports is shown as it stands, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void SetUpTrafficPane(QPlainTextEdit& pane) {
    pane.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Wrapping at word boundaries takes time quadratic in the length of a line without any:
    // 1 MiB of such noise from the port froze the window for minutes. Traffic has no words
    // to keep whole.
    pane.setWordWrapMode(QTextOption::WrapAnywhere);
    pane.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane.setTabChangesFocus(true);
    pane.setReadOnly(false);
    // A pane shows its selection only while it has the focus. The text stays selected, so
    // Edit, Copy still takes it after the focus has gone to the menu.
    QPalette palette = pane.palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight,
                     palette.brush(QPalette::Inactive, QPalette::Base));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Inactive, QPalette::Text));
    pane.setPalette(palette);
}

} // namespace

wdwMain::wdwMain(const Parts& parts) : m_parts(parts), m_link(parts.link), m_active(parts.link) {
    Q_ASSERT(m_link && m_parts.messageBoxes);
    m_link->setParent(this);
    if (m_parts.finder)
        m_parts.finder->setParent(this);
    Layout();
    CreateControls();
    CreateStatusBar();
    AttachHandlers();
    AttachLink();
    AddMenuHandlers();
    show();
    RaiseOpenEvents();
}

wdwMain::~wdwMain() {
    SetBusy(false);
}

void wdwMain::Layout() {
    if (m_parts.menuBar)
        setMenuBar(m_parts.menuBar);
    setWindowTitle(QStringLiteral("Kelvane"));
    setCentralWidget(new QWidget(this));
    setMinimumSize(MinimumSize);
    setMaximumSize(MaximumSize);
}

void wdwMain::CreateControls() {
    QWidget* content = centralWidget();
    pmPorts = Place<QComboBox>(content, "pmPorts", {71, 20, 129, 20});
    btOn = Place<QPushButton>(content, "btOn", {71, 103, 80, 20}, QStringLiteral("On"));
    btOff = Place<QPushButton>(content, "btOff", {71, 135, 80, 20}, QStringLiteral("Off"));

    clBrightness = Place<QSlider>(content, "clBrightness", {201, 71, 40, 250}, Qt::Vertical);
    clBrightness->setRange(0, panel::HighestBrightness);
    clBrightness->setSingleStep(1);
    clBrightness->setPageStep(20);
    clBrightness->setTracking(true);
    clBrightness->setTickPosition(QSlider::TicksRight);
    clBrightness->setValue(0);

    taReceived = Place<QPlainTextEdit>(content, "taReceived", {580, 52, 200, 328});
    SetUpTrafficPane(*taReceived);
    taSent = Place<QPlainTextEdit>(content, "taSent", {368, 52, 200, 328});
    SetUpTrafficPane(*taSent);

    PlaceLabel(content, "Label1", {368, 21, 100, 20}, QStringLiteral("Sent"));
    PlaceLabel(content, "Label2", {580, 20, 100, 20}, QStringLiteral("Received"));
    PlaceLabel(content, "Label3", {29, 20, 30, 20}, QStringLiteral("Port:"));
    lbVersion = PlaceLabel(content, "lbVersion", {29, 214, 100, 20}, QStringLiteral("Version: "));
    lbBrightness = PlaceLabel(content, "lbBrightness", {182, 333, 46, 20}, QStringLiteral("0"));
    lbBrightness->setAlignment(Qt::AlignCenter);
    PlaceLabel(content, "Label6", {29, 71, 100, 20}, QStringLiteral("Panel"));
    lbID = PlaceLabel(content, "lbID", {29, 167, 72, 20}, QStringLiteral("ID: "));

    pmFreq = Place<QComboBox>(content, "pmFreq", {212, 102, 80, 20});
    // Each row holds the code of its frequency: the one place where rows and codes meet.
    for (const qint64 code : panel::FrequencyCodes())
        pmFreq->addItem(panel::FrequencyText(code), code);
    pmFreq->setCurrentIndex(pmFreq->findData(FirstShownFrequencyCode));

    QWidget* previous = pmPorts;
    for (QWidget* next : {static_cast<QWidget*>(btOn), static_cast<QWidget*>(btOff),
                          static_cast<QWidget*>(clBrightness), static_cast<QWidget*>(taReceived),
                          static_cast<QWidget*>(taSent), static_cast<QWidget*>(pmFreq)}) {
        setTabOrder(previous, next);
        previous = next;
    }
}

// Under the content area, which keeps its size: the window grows by the bar's height.
void wdwMain::CreateStatusBar() {
    lbStatus = new QLabel(statusBar());
    lbStatus->setObjectName(QStringLiteral("lbStatus"));
    lbStatus->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(lbStatus, 1);
    ShowState(m_link->State());
    resize(ContentSize.width(), menuBar()->sizeHint().height() + ContentSize.height() +
                                    statusBar()->sizeHint().height());
}

void wdwMain::AttachHandlers() {
    // Every choice of a row reconnects, the row already selected included: that is how a
    // panel that was unplugged and plugged back in is reached again.
    connect(pmPorts, &QComboBox::activated, this, [this] { pmPorts_Change(*pmPorts); });
    connect(btOn, &QPushButton::clicked, this, [this] { btOn_Action(*btOn); });
    connect(btOff, &QPushButton::clicked, this, [this] { btOff_Action(*btOff); });
    connect(clBrightness, &QSlider::valueChanged, this,
            [this] { clBrightness_ValueChanged(*clBrightness); });
    connect(pmFreq, &QComboBox::currentIndexChanged, this, [this] { pmFreq_Change(*pmFreq); });
}

void wdwMain::AttachLink() {
    using panel::Link;
    connect(m_active, &Link::FrameSent, this, &wdwMain::LogSentFrame);
    connect(m_active, &Link::CommandNotSent, this, &wdwMain::ShowNotSent);
    connect(m_active, &Link::ResponseReceived, this, &wdwMain::LogResponse);
    connect(m_active, &Link::Reported, this, &wdwMain::ProcessResponse);
    connect(m_active, &Link::StateChanged, this, &wdwMain::ShowState);
    connect(m_active, &Link::CommandRefused, this, &wdwMain::ShowRefused);
}

// The link left behind says nothing more: its closing is no news to the user, who chose
// another port.
void wdwMain::Reach(panel::Link& link) {
    if (&link == m_active)
        return;
    disconnect(m_active, nullptr, this, nullptr);
    m_active->Close();
    m_active = &link;
    AttachLink();
}

void wdwMain::RaiseOpenEvents() {
    // Listing the machine's ports takes longer than building the whole window (the system's
    // serial devices are read one by one), and looking for servers starts with it: both wait
    // for the window's first picture (ListPortsOnce), or for a moment if it is not painted.
    QTimer::singleShot(LongestWaitForFirstPictureMs, this, &wdwMain::ListPortsOnce);
    taReceived_Open(*taReceived);
    taSent_Open(*taSent);
    Event_Open();
}

bool wdwMain::event(QEvent* event) {
    // The picture is put on the screen once the paint is over: the list follows after that.
    if (event->type() == QEvent::Paint && !m_portsListed)
        QTimer::singleShot(0, this, &wdwMain::ListPortsOnce);
    return QMainWindow::event(event);
}

void wdwMain::ListPortsOnce() {
    if (m_portsListed)
        return;
    pmPorts_Open(*pmPorts);
    emit FirstPictureShown();
}

void wdwMain::SendCommand(const QString& frame) {
    m_active->Send(frame);
}

void wdwMain::LogSentFrame(const QString& frame, const QString& asker) {
    window::LogSentFrame(*taSent, window::WithAsker(frame, asker));
}

void wdwMain::LogResponse(const QString& response, const QString& asker) {
    window::LogReceivedResponse(*taReceived, window::WithAsker(response, asker));
}

void wdwMain::ProcessResponse(const panel::PanelReport& report) {
    if (report.id) {
        lbID->setText(QStringLiteral("ID: ") + *report.id);
        ShowAsCurrent(*lbID);
    }
    if (report.firmware) {
        lbVersion->setText(QStringLiteral("Version: ") + *report.firmware);
        ShowAsCurrent(*lbVersion);
    }
    if (report.brightness) {
        lbBrightness->setText(platform::FormatNumber(*report.brightness));
        ShowAsCurrent(*lbBrightness);
    }
    if (report.frequencyCode) {
        ShowReportedFrequency(*report.frequencyCode);
        ShowAsCurrent(*pmFreq);
    }
}

// Every response passes here: the look changes only when it must.
void wdwMain::ShowAsCurrent(QWidget& display) {
    m_reportedDisplays.insert(&display);
    if (m_lastKnownDisplays.remove(&display))
        window::ShowAsLastKnown(display, false);
}

// What the panel reported stays in view, greyed, until it answers again: a person sees at a
// glance that it is what the panel last said, not what it says now. The displays that no panel
// has set yet keep their look.
void wdwMain::ShowReportsAsLastKnown() {
    for (QWidget* display : std::as_const(m_reportedDisplays))
        if (!m_lastKnownDisplays.contains(display)) {
            m_lastKnownDisplays.insert(display);
            window::ShowAsLastKnown(*display, true);
        }
}

// A code that names no frequency leaves no row selected. What the panel reports is never sent
// back to it: the change raises no handler.
void wdwMain::ShowReportedFrequency(qint64 code) {
    const QSignalBlocker quiet(pmFreq);
    pmFreq->setCurrentIndex(pmFreq->findData(code));
}

void wdwMain::ShowState(const panel::LinkState& state) {
    lbStatus->setText(window::StatusText(state));
    if (!IsPanelAnswering(state))
        ShowReportsAsLastKnown();
    // Only the wait after a port was chosen holds the window; a device that came back by
    // itself settles while the window goes on, and so does attaching to a server.
    SetBusy(state.kind == panel::LinkState::Kind::Settling && !state.reconnected &&
            !state.throughServer);
    if (state.kind == panel::LinkState::Kind::OpenFailed && !state.throughServer)
        m_parts.messageBoxes->Show(
            window::OpenFailedText(state.port, state.errorCode, OfferedPorts()));
}

QList<panel::PortInfo> wdwMain::OfferedPorts() const {
    QList<panel::PortInfo> ports;
    for (const PortRow& row : m_portRows)
        ports.append(row.port);
    return ports;
}

void wdwMain::ShowNotSent(const QString& frame) {
    lbStatus->setText(window::NotSentText(frame, m_active->State()));
}

void wdwMain::ShowRefused(const QString& frame, const QString& why) {
    lbStatus->setText(window::RefusedText(frame, why));
}

// While the panel settles the window handles no event; the wait cursor and the status bar,
// painted at once, say why.
void wdwMain::SetBusy(bool busy) {
    if (busy == m_busy)
        return;
    m_busy = busy;
    if (busy) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        statusBar()->repaint();
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

void wdwMain::pmPorts_Open(QComboBox& popup) {
    popup.setCurrentIndex(-1);
    const QList<panel::PortInfo> ports = m_parts.ports ? m_parts.ports() : QList<panel::PortInfo>();
    for (const panel::PortInfo& port : ports) {
        m_portRows.append({port, m_link});
        popup.addItem(port.Name);
    }
    popup.setCurrentIndex(-1);
    m_portsListed = true;
    // The finder's answers come later, so that looking delays nothing.
    if (m_parts.finder) {
        connect(m_parts.finder, &panel::PortFinder::Found, this,
                [this](const panel::PortInfo& port) { pmPorts_Found(*pmPorts, port); });
        m_parts.finder->Look();
    }
}

// A found port joins the list after the others, and is no choice of the user's.
void wdwMain::pmPorts_Found(QComboBox& popup, const panel::PortInfo& port) {
    const bool wasEmpty = popup.count() == 0;
    m_portRows.append({port, &m_parts.finder->Reacher()});
    popup.addItem(port.Name);
    // A popup that was empty selects its first row by itself.
    if (wasEmpty)
        popup.setCurrentIndex(-1);
}

// Opens the device that the row was filled from, never whatever has its place in the list
// now: when a device goes, the others move up.
void wdwMain::pmPorts_Change(QComboBox& popup) {
    const int row = popup.currentIndex();
    if (row < 0 || row >= m_portRows.size())
        return;
    const PortRow chosen = m_portRows[row];
    Reach(*chosen.link);
    m_active->Open(chosen.port);
}

void wdwMain::btOn_Action(QPushButton&) {
    SendCommand(panel::LightOnFrame());
}

void wdwMain::btOff_Action(QPushButton&) {
    SendCommand(panel::LightOffFrame());
}

void wdwMain::clBrightness_ValueChanged(QSlider& slider) {
    SendCommand(panel::BrightnessFrame(slider.value()));
}

void wdwMain::taReceived_Open(QPlainTextEdit& pane) {
    SetTrafficFont(pane);
}

void wdwMain::taSent_Open(QPlainTextEdit& pane) {
    SetTrafficFont(pane);
}

void wdwMain::SetTrafficFont(QPlainTextEdit& pane) {
    // Courier where the machine has it (or a font that stands in for it), else the system's
    // fixed-width font; the size stays the pane's.
    QFont font = pane.font();
    font.setFamilies(QStringList{QStringLiteral("Courier")} +
                     QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    pane.setFont(font);
}

void wdwMain::pmFreq_Change(QComboBox& popup) {
    SendCommand(panel::FrequencyFrame(popup.currentData().toLongLong()));
}

QAction* wdwMain::MenuItem(const QString& name) const {
    return menuBar()->findChild<QAction*>(name);
}

void wdwMain::AddMenuHandlers() {
    if (QAction* about = MenuItem(QStringLiteral("HelpAbout")))
        connect(about, &QAction::triggered, this, [this] { HelpAbout_Action(); });
}

void wdwMain::Event_Open() {
    window::FitUpPushButtons(*centralWidget());
}

bool wdwMain::HelpAbout_Action() {
    return m_parts.about ? m_parts.about() : false;
}
