#include "window/main_window.h"

#include "panel/frames.h"
#include "panel/interpretation.h"
#include "panel/response_framer.h"
#include "panel/traffic_log.h"
#include "platform/failure.h"
#include "platform/serial_ports.h"
#include "platform/text.h"
#include "platform/ticks.h"
#include "window/fit_up.h"

#include <QAction>
#include <QComboBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <memory>

namespace {

constexpr QSize ContentSize(800, 400);
constexpr QSize MinimumSize(64, 64);
constexpr QSize MaximumSize(32000, 32000);

std::unique_ptr<wdwMain>& SharedInstance() {
    static std::unique_ptr<wdwMain> instance;
    return instance;
}

wdwMain::Shell& SharedShell() {
    static wdwMain::Shell shell;
    return shell;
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

// Shows the wait cursor for as long as it lives.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

void wdwMain::SetShell(Shell shell) {
    SharedShell() = std::move(shell);
}

wdwMain& wdwMain::Instance() {
    auto& instance = SharedInstance();
    if (!instance)
        instance = std::make_unique<wdwMain>(SharedShell());
    return *instance;
}

void wdwMain::ReleaseInstance() {
    SharedInstance().reset();
}

wdwMain::wdwMain(const Shell& shell) : m_shell(shell) {
    Layout();
    CreateControls();
    AttachHandlers();
    AddMenuHandlers();
    show();
    RaiseOpenEvents();
}

wdwMain::~wdwMain() = default;

void wdwMain::Layout() {
    if (m_shell.menuBar)
        setMenuBar(m_shell.menuBar());
    setWindowTitle(QStringLiteral("Kelvane"));
    setCentralWidget(new QWidget(this));
    resize(ContentSize.width(), ContentSize.height() + menuBar()->sizeHint().height());
    setMinimumSize(MinimumSize);
    setMaximumSize(MaximumSize);
}

void wdwMain::CreateControls() {
    QWidget* content = centralWidget();
    comPort1 = new platform::SerialControl(this);
    comPort1->setObjectName(QStringLiteral("comPort1"));

    pmPorts = Place<QComboBox>(content, "pmPorts", {71, 20, 129, 20});
    btOn = Place<QPushButton>(content, "btOn", {71, 103, 80, 20}, QStringLiteral("On"));
    btOff = Place<QPushButton>(content, "btOff", {71, 135, 80, 20}, QStringLiteral("Off"));

    clBrightness = Place<QSlider>(content, "clBrightness", {201, 71, 40, 250}, Qt::Vertical);
    clBrightness->setRange(0, 255);
    clBrightness->setSingleStep(1);
    clBrightness->setPageStep(20);
    clBrightness->setTracking(true);
    clBrightness->setTickPosition(QSlider::TicksRight);
    clBrightness->setValue(0);

    taReceived = Place<QPlainTextEdit>(content, "taReceived", {580, 52, 200, 328});
    SetUpTrafficPane(*taReceived);
    taSent = Place<QPlainTextEdit>(content, "taSent", {368, 52, 200, 328});
    SetUpTrafficPane(*taSent);

    Label1 = PlaceLabel(content, "Label1", {368, 21, 100, 20}, QStringLiteral("Sent"));
    Label2 = PlaceLabel(content, "Label2", {580, 20, 100, 20}, QStringLiteral("Received"));
    Label3 = PlaceLabel(content, "Label3", {29, 20, 30, 20}, QStringLiteral("Port:"));
    lbVersion = PlaceLabel(content, "lbVersion", {29, 214, 100, 20}, QStringLiteral("Version: "));
    lbBrightness = PlaceLabel(content, "lbBrightness", {182, 333, 46, 20}, QStringLiteral("0"));
    lbBrightness->setAlignment(Qt::AlignCenter);
    Label6 = PlaceLabel(content, "Label6", {29, 71, 100, 20}, QStringLiteral("Panel"));
    lbID = PlaceLabel(content, "lbID", {29, 167, 72, 20}, QStringLiteral("ID: "));

    pmFreq = Place<QComboBox>(content, "pmFreq", {212, 102, 80, 20});
    pmFreq->addItems({QStringLiteral("62.5kHz"), QStringLiteral("7.81 kHz"),
                      QStringLiteral("1.95 kHz"), QStringLiteral("977 Hz"),
                      QStringLiteral("488 Kz"), QStringLiteral("244 Hz"),
                      QStringLiteral("61.0 Hz")});
    pmFreq->setCurrentIndex(3);

    QWidget* previous = pmPorts;
    for (QWidget* next : {static_cast<QWidget*>(btOn), static_cast<QWidget*>(btOff),
                          static_cast<QWidget*>(clBrightness), static_cast<QWidget*>(taReceived),
                          static_cast<QWidget*>(taSent), static_cast<QWidget*>(pmFreq)}) {
        setTabOrder(previous, next);
        previous = next;
    }
}

void wdwMain::AttachHandlers() {
    using platform::ConnectHandler;
    ConnectHandler(comPort1, &platform::SerialControl::DataAvailable, this,
                   [this] { comPort1_DataAvailable(*comPort1); });
    // Every choice of a row reconnects, the row already selected included: that is how a
    // panel that was unplugged and plugged back in is reached again.
    ConnectHandler(pmPorts, &QComboBox::activated, this, [this] { pmPorts_Change(*pmPorts); });
    ConnectHandler(btOn, &QPushButton::clicked, this, [this] { btOn_Action(*btOn); });
    ConnectHandler(btOff, &QPushButton::clicked, this, [this] { btOff_Action(*btOff); });
    ConnectHandler(clBrightness, &QSlider::valueChanged, this,
                   [this] { clBrightness_ValueChanged(*clBrightness); });
    ConnectHandler(pmFreq, &QComboBox::currentIndexChanged, this,
                   [this] { pmFreq_Change(*pmFreq); });
}

void wdwMain::RaiseOpenEvents() {
    platform::RunGuarded([this] { pmPorts_Open(*pmPorts); });
    platform::RunGuarded([this] { clBrightness_Open(*clBrightness); });
    platform::RunGuarded([this] { taReceived_Open(*taReceived); });
    platform::RunGuarded([this] { taSent_Open(*taSent); });
    platform::RunGuarded([this] { Event_Open(); });
}

void wdwMain::SendCommand(const QString& frame) {
    comPort1->Write(frame);
    panel::LogSentFrame(*taSent, frame);
}

void wdwMain::Wait(qint64 seconds) {
    const qint64 target = platform::Ticks() + 60 * seconds;
    while (platform::Ticks() < target)
        platform::LoopYield();
}

void wdwMain::LogResponse(const QString& response) {
    panel::LogReceivedResponse(*taReceived, response);
}

void wdwMain::ProcessResponse(const QString& response) {
    const panel::ResponseEffect effect = panel::Interpret(response);
    if (effect.idText)
        lbID->setText(*effect.idText);
    if (effect.versionText)
        lbVersion->setText(*effect.versionText);
    if (effect.brightnessText)
        lbBrightness->setText(*effect.brightnessText);
    if (effect.frequencyRow)
        ShowReportedFrequency(*effect.frequencyRow);
}

void wdwMain::ShowReportedFrequency(qint64 row) {
    const bool known = row >= 0 && row < pmFreq->count();
    selfChange = true;
    pmFreq->setCurrentIndex(known ? static_cast<int>(row) : -1);
    // The popup raises no change when the row was already selected; the flag must not outlive
    // this report, or it would swallow the user's next choice.
    selfChange = false;
}

void wdwMain::comPort1_DataAvailable(platform::SerialControl& port) {
    TakeReceivedChunk(port.ReadAll());
}

void wdwMain::TakeReceivedChunk(const QString& chunk) {
    const QStringList responses = panel::CutResponses(ReadBuffer, chunk);
    for (const QString& response : responses) {
        LogResponse(response);
        ProcessResponse(response);
        platform::LoopYield();
    }
}

void wdwMain::pmPorts_Open(QComboBox& popup) {
    popup.setCurrentIndex(-1);
    const int count = platform::SerialPortCount();
    for (int i = 0; i < count; ++i)
        popup.addItem(platform::SerialPort(i).Name);
    popup.setCurrentIndex(-1);
}

void wdwMain::pmPorts_Change(QComboBox& popup) {
    const int row = popup.currentIndex();
    if (row == -1)
        return;
    comPort1->Close();
    comPort1->SetSerialPort(platform::SerialPort(row));
    if (!comPort1->Open()) {
        platform::ShowMessageBox(QStringLiteral("Couldn't open the device: ") +
                                 platform::FormatNumber(comPort1->LastErrorCode(), u""));
        return;
    }
    {
        const BusyCursor busy;
        Wait(2);
    }
    for (const QString& query : panel::OpeningQueries())
        SendCommand(query);
}

void wdwMain::btOn_Action(QPushButton&) {
    SendCommand(panel::LightOnFrame());
}

void wdwMain::btOff_Action(QPushButton&) {
    SendCommand(panel::LightOffFrame());
}

void wdwMain::clBrightness_Open(QSlider&) {}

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

void wdwMain::pmFreq_Change(QComboBox&) {
    if (selfChange) {
        selfChange = false;
        return;
    }
    SendCommand(panel::FrequencyFrame(pmFreq->currentIndex()));
}

QAction* wdwMain::MenuItem(const QString& name) const {
    return menuBar()->findChild<QAction*>(name);
}

void wdwMain::AddMenuHandlers() {
    if (QAction* about = MenuItem(QStringLiteral("HelpAbout")))
        platform::ConnectHandler(about, &QAction::triggered, this, [this] { HelpAbout_Action(); });
}

void wdwMain::Event_Open() {
    window::FitUpPushButtons(*centralWidget());
}

bool wdwMain::HelpAbout_Action() {
    return m_shell.about ? m_shell.about() : false;
}
