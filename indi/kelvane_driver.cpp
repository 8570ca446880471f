#include "indi/kelvane_driver.h"

#include "indi/client_input.h"
#include "indi/panel_serial.h"
#include "panel/frames.h"
#include "platform/port_fd.h"
#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <libindi/connectionplugins/connectiontcp.h>
#include <libindi/indilogger.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace indi_kelvane {
namespace {

constexpr int WriteTimeoutMs = 1000;
constexpr double LongestSettleSeconds = 60;

const std::string WholeLevels =
    "the panel takes whole levels from 0 to " + std::to_string(panel::HighestBrightness);
const NumberRule IntensityRule{"Intensity", WholeLevels, true};
const NumberRule PresetRule{"Preset", WholeLevels, true, true};
const NumberRule SettleRule{"Settle", "it takes 0 to 60 seconds"};

// FREQUENCY's elements, FREQ_1 to FREQ_7, stand for the frequency codes in their order.
int ElementOf(qint64 frequencyCode) {
    return int(frequencyCode - panel::LowestFrequencyCode);
}

qint64 FrequencyCodeOf(int element) {
    return element + panel::LowestFrequencyCode;
}

QByteArray Wire(const panel::Request& request) {
    return request.Frames().join(QString()).toLatin1();
}

// Text from the panel as a client can show it: a control character would make the clients' XML
// invalid, and libindi escapes only XML's own markup, so everything outside printable ASCII is
// written out as kelvane-ctl writes it (platform::Escaped).
QByteArray Printable(const QString& text) {
    return platform::Escaped(text).toLatin1();
}

// Sends the property to the clients, with the message when there is one.
void Apply(const INDI::Property& property, const char* message) {
    if (message)
        property.apply("%s", message);
    else
        property.apply();
}

qint64 NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

Purpose PurposeOf(const panel::Request& request) {
    switch (request.kind) {
    case panel::Request::Kind::On:
    case panel::Request::Kind::Off:
        return Purpose::Light;
    case panel::Request::Kind::Brightness:
        return Purpose::Intensity;
    case panel::Request::Kind::Frequency:
        return Purpose::Frequency;
    case panel::Request::Kind::Status:
        break;
    }
    return Purpose::Opening;
}

// Writes every byte; false, with errno set, when the port fails or stays full.
bool WriteAll(int fd, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const ssize_t written = ::write(fd, bytes.data(), size_t(bytes.size()));
        if (written > 0) {
            bytes = bytes.sliced(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN)
            return false;
        pollfd writable{fd, POLLOUT, 0};
        if (::poll(&writable, 1, WriteTimeoutMs) <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
    }
    return true;
}

} // namespace

KelvaneDriver::KelvaneDriver() : LightBoxInterface(this, true) {
    setVersion(KELVANE_VERSION_MAJOR, KELVANE_VERSION_MINOR);
    m_settleTimer.setSingleShot(true);
    m_settleTimer.callOnTimeout([this] { Settled(); });
    m_deadline.setSingleShot(true);
    m_deadline.callOnTimeout([this] {
        LogHeard(m_engine.Advance(NowMs()));
        AfterEngine();
    });
    m_pollTimer.setSingleShot(false);
    m_pollTimer.setInterval(PollIntervalMs);
    m_pollTimer.callOnTimeout([this] { Poll(); });
}

const char* KelvaneDriver::getDefaultName() {
    return "Kelvane Panel";
}

bool KelvaneDriver::initProperties() {
    INDI::DefaultDevice::initProperties();
    initLightBoxProperties(getDeviceName(), MAIN_CONTROL_TAB);
    // The panel takes every whole level of its range.
    m_intensity[0].setMinMax(0, panel::HighestBrightness);
    m_intensity[0].setStep(1);
    m_presets.Fill(getDeviceName(), panel::HighestBrightness);

    for (const qint64 code : panel::FrequencyCodes())
        m_frequency[ElementOf(code)].fill(("FREQ_" + std::to_string(code)).c_str(),
                                          panel::FrequencyName(code).toUtf8().constData(), ISS_OFF);
    m_frequency.fill(getDeviceName(), "FREQUENCY", "Frequency", MAIN_CONTROL_TAB, IP_RW,
                     ISR_1OFMANY, 0, IPS_IDLE);
    m_info[0].fill("ID", "Panel ID", "");
    m_info[1].fill("FIRMWARE", "Firmware", "");
    m_info.fill(getDeviceName(), "PANEL_INFO", "Panel", INFO_TAB, IP_RO, 0, IPS_IDLE);
    // Some panels restart when the port opens and miss what comes meanwhile.
    m_settle[0].fill("SETTLE_SECONDS", "Seconds", "%.1f", 0, LongestSettleSeconds, 0.1,
                     DefaultSettleSeconds);
    m_settle.fill(getDeviceName(), "PANEL_SETTLE", "Settle after opening", CONNECTION_TAB, IP_RW, 0,
                  IPS_IDLE);

    setDriverInterface(AUX_INTERFACE | LIGHTBOX_INTERFACE);
    addDebugControl();
    addConfigurationControl();

    m_serial = new PanelSerial(this);
    m_serial->registerHandshake([this] {
        m_polls = false;
        return ReadsWithoutBlocking(m_serial->getPortFD(), m_serial->port()) &&
               Handshake(m_serial->getPortFD(), m_serial->port());
    });
    registerConnection(m_serial);
    // A panel behind a serial-to-network adapter: the same bytes on a TCP connection.
    m_network = new Connection::TCP(this);
    m_network->setConnectionType(Connection::TCP::TYPE_TCP);
    m_network->registerHandshake([this] {
        const std::string where =
            std::string(m_network->host()) + ":" + std::to_string(m_network->port());
        m_polls = true;
        return ReadsWithoutBlocking(m_network->getPortFD(), where.c_str()) &&
               Handshake(m_network->getPortFD(), where);
    });
    registerConnection(m_network);
    return true;
}

void KelvaneDriver::ISGetProperties(const char* dev) {
    INDI::DefaultDevice::ISGetProperties(dev);
    // Defined once: from then on the base class defines them again for every client that asks.
    if (m_alwaysDefined)
        return;
    m_alwaysDefined = true;
    defineProperty(m_settle);
    // The settle is needed before connecting, so it is read from the configuration now.
    loadConfig(m_settle);
    isGetLightBoxProperties(getDeviceName());
}

bool KelvaneDriver::updateProperties() {
    INDI::DefaultDevice::updateProperties();
    // libindi 1.9.9's light box leaves defining these two to the driver. The presets stay: they
    // belong to the wheel's filters, not to this connection.
    if (isConnected()) {
        defineProperty(m_light);
        defineProperty(m_intensity);
        defineProperty(m_frequency);
        defineProperty(m_info);
        PublishOpening(IPS_OK);
        if (m_polls)
            m_pollTimer.start();
        // The panel lights for the filter in place from the start.
        if (const std::optional<int> level = m_presets.LevelInPlace())
            RequestIntensity(*level);
    } else {
        deleteProperty(m_light);
        deleteProperty(m_intensity);
        deleteProperty(m_frequency);
        deleteProperty(m_info);
    }
    return true;
}

bool KelvaneDriver::IsMine(const char* dev) const {
    return dev && std::strcmp(dev, getDeviceName()) == 0;
}

bool KelvaneDriver::Refuse(const char* name, const std::string& why) {
    INDI::Property property = getProperty(name);
    if (!property.isValid()) {
        LOGF_ERROR("%s", why.c_str());
        return true;
    }
    property.setState(IPS_ALERT);
    property.apply("%s", why.c_str());
    return true;
}

bool KelvaneDriver::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                                int n) {
    if (IsMine(dev)) {
        if (const auto why = OversizedInput(name, names, n))
            return Refuse(name, *why);
        if (m_light.isNameMatch(name))
            return SetLight(states, names, n);
        if (m_frequency.isNameMatch(name))
            return ChooseFrequency(states, names, n);
        if (m_connecting && std::strcmp(name, "CONNECTION") == 0)
            return WhileConnecting(states, names, n);
    }
    return INDI::DefaultDevice::ISNewSwitch(dev, name, states, names, n);
}

bool KelvaneDriver::WhileConnecting(ISState* states, char* names[], int n) {
    // A second connect while the opening queries wait for their answers would open the port
    // again under them; a disconnect stops the connecting.
    for (int i = 0; i < n; ++i)
        if (states[i] == ISS_ON && std::strcmp(names[i], "DISCONNECT") == 0) {
            m_stopped = true;
            m_openingEnded = 1;
        }
    return true;
}

bool KelvaneDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                                int n) {
    if (IsMine(dev)) {
        if (const auto why = OversizedInput(name, names, n))
            return Refuse(name, *why);
        if (m_intensity.isNameMatch(name))
            return SetIntensity(values, names, n);
        if (m_settle.isNameMatch(name))
            return SetSettle(values, names, n);
        if (m_presets.Property().isNameMatch(name))
            return SetPresets(values, names, n);
    }
    return INDI::DefaultDevice::ISNewNumber(dev, name, values, names, n);
}

bool KelvaneDriver::ISNewText(const char* dev, const char* name, char* texts[], char* names[],
                              int n) {
    if (IsMine(dev)) {
        // Every text property, libindi's own (DEVICE_PORT) included, passes here first.
        if (const auto why = OversizedInput(name, names, n, texts))
            return Refuse(name, *why);
        if (m_activeDevices.isNameMatch(name))
            return ChooseWheel(texts, names, n);
    }
    return INDI::DefaultDevice::ISNewText(dev, name, texts, names, n);
}

bool KelvaneDriver::ISSnoopDevice(XMLEle* root) {
    FollowWheel(root);
    return INDI::DefaultDevice::ISSnoopDevice(root);
}

bool KelvaneDriver::saveConfigItems(FILE* fp) {
    INDI::DefaultDevice::saveConfigItems(fp);
    m_settle.save(fp);
    m_intensity.save(fp);
    if (!m_presets.IsEmpty())
        m_presets.Property().save(fp);
    return saveLightBoxConfigItems(fp);
}

bool KelvaneDriver::EnableLightBox(bool enable) {
    Ask(enable ? panel::Request::LightOn() : panel::Request::LightOff());
    return true;
}

bool KelvaneDriver::SetLightBoxBrightness(uint16_t value) {
    Ask(panel::Request::SetBrightness(value));
    return true;
}

bool KelvaneDriver::SetLight(ISState* states, char* names[], int n) {
    const int chosen = TakeChoice(m_light, Purpose::Light, states, names, n);
    return chosen < 0 || EnableLightBox(chosen == FLAT_LIGHT_ON);
}

bool KelvaneDriver::ChooseFrequency(ISState* states, char* names[], int n) {
    const int element = TakeChoice(m_frequency, Purpose::Frequency, states, names, n);
    if (element >= 0)
        Ask(panel::Request::SetFrequency(FrequencyCodeOf(element)));
    return true;
}

int KelvaneDriver::TakeChoice(INDI::PropertySwitch& property, Purpose purpose, ISState* states,
                              char* names[], int n) {
    if (RefuseWhileDisconnected(property))
        return -1;
    // update() refuses a switch that the property lacks, and two switches on, as libindi does.
    if (!property.update(states, names, n)) {
        Publish(purpose, IPS_ALERT);
        return -1;
    }
    property.setState(IPS_BUSY);
    property.apply();
    return property.findOnSwitchIndex();
}

bool KelvaneDriver::SetIntensity(double values[], char* names[], int n) {
    const std::optional<std::string> refused =
        RefusedNumbers(m_intensity, values, names, n, IntensityRule);
    // Loading the configuration shows the last level until the panel reports its own, and sends
    // nothing: the panel keeps its level itself.
    if (isConfigLoading()) {
        if (refused)
            LOGF_WARN("Saved intensity not loaded: %s", refused->c_str());
        else if (!m_known.brightness && m_intensity.update(values, names, n) && isConnected())
            m_intensity.apply();
        return true;
    }
    // Refused here: the stock handler would still send the previous level.
    if (refused) {
        PublishIntensity(IPS_ALERT, refused->c_str());
        return true;
    }
    if (RefuseWhileDisconnected(m_intensity))
        return true;
    if (!m_intensity.update(values, names, n)) {
        PublishIntensity(IPS_ALERT);
        return true;
    }
    RequestIntensity(int(m_intensity[0].getValue()));
    return true;
}

void KelvaneDriver::RequestIntensity(int level) {
    m_intensity[0].setValue(level);
    m_intensity.setState(IPS_BUSY);
    m_intensity.apply();
    SetLightBoxBrightness(uint16_t(level));
}

bool KelvaneDriver::SetSettle(double values[], char* names[], int n) {
    if (TakeNumbers(m_settle, SettleRule, values, names, n)) {
        m_settle.setState(IPS_OK);
        m_settle.apply();
    }
    return true;
}

bool KelvaneDriver::SetPresets(double values[], char* names[], int n) {
    // Filled from the configuration once the wheel has named its filters.
    if (m_presets.IsEmpty()) {
        if (!isConfigLoading())
            LOGF_ERROR("Filter intensity presets: %s has not named its filters yet.",
                       m_activeDevices[0].getText());
        return true;
    }
    INDI::PropertyNumber& presets = m_presets.Property();
    if (!TakeNumbers(presets, PresetRule, values, names, n))
        return true;
    presets.setState(IPS_OK);
    presets.apply();
    // A level set for the filter in place applies now; one loaded from the configuration
    // waits for the wheel to move.
    const bool setInPlace = std::any_of(
        names, names + n, [this](const char* name) { return m_presets.IsInPlace(name); });
    const std::optional<int> level = m_presets.LevelInPlace();
    if (setInPlace && level && !isConfigLoading() && isConnected())
        RequestIntensity(*level);
    return true;
}

bool KelvaneDriver::TakeNumbers(INDI::PropertyNumber& property, const NumberRule& rule,
                                double values[], char* names[], int n) {
    if (const auto refused = RefusedNumbers(property, values, names, n, rule)) {
        property.setState(IPS_ALERT);
        property.apply("%s", refused->c_str());
        return false;
    }
    // update() refuses an element that the property lacks, as libindi does, with Idle.
    if (!property.update(values, names, n)) {
        property.setState(IPS_ALERT);
        property.apply();
        return false;
    }
    return true;
}

bool KelvaneDriver::ChooseWheel(char* texts[], char* names[], int n) {
    const std::string before = m_activeDevices[0].getText();
    if (!m_activeDevices.update(texts, names, n)) {
        m_activeDevices.setState(IPS_ALERT);
        m_activeDevices.apply();
        return true;
    }
    m_activeDevices.setState(IPS_OK);
    m_activeDevices.apply();
    const char* wheel = m_activeDevices[0].getText();
    // Snooping again makes the server send the wheel's properties again: only for a new wheel.
    if (before == wheel)
        return true;
    m_presets.ForgetSlot();
    IDSnoopDevice(wheel, "FILTER_SLOT");
    IDSnoopDevice(wheel, "FILTER_NAME");
    return true;
}

void KelvaneDriver::FollowWheel(XMLEle* root) {
    const WheelReport report = ReadWheelReport(root, m_activeDevices[0].getText());
    if (report.names && m_presets.TakeNames(*report.names))
        RedefinePresets();
    // The level goes out on a move of the wheel only: reading its slot, or this device's
    // properties, or loading the configuration has the wheel report the same slot again.
    const std::optional<int> level = report.slot ? m_presets.TakeSlot(*report.slot) : std::nullopt;
    if (level && isConnected())
        RequestIntensity(*level);
}

void KelvaneDriver::RedefinePresets() {
    INDI::PropertyNumber& presets = m_presets.Property();
    deleteProperty(presets.getName());
    defineProperty(presets);
    loadConfig(presets);
}

bool KelvaneDriver::RefuseWhileDisconnected(INDI::Property property) {
    if (isConnected())
        return false;
    property.setState(IPS_ALERT);
    property.apply();
    LOGF_ERROR("%s: not connected to the panel.", property.getLabel());
    return true;
}

bool KelvaneDriver::ReadsWithoutBlocking(int fd, const char* where) {
    // The driver reads what is there when libindi's loop says the connection is readable, and
    // never waits in read().
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        return true;
    LOGF_ERROR("%s: cannot read it without blocking: %s.", where, std::strerror(errno));
    return false;
}

bool KelvaneDriver::Handshake(int fd, const std::string& where) {
    m_fd = fd;
    m_where = where;
    m_known = {};
    m_settled = false;
    m_opening.reset();
    m_openingEnded = 0;
    m_stopped = false;
    m_readCallback = IEAddCallback(
        m_fd, [](int, void* driver) { static_cast<KelvaneDriver*>(driver)->ReadPort(); }, this);
    const double settleSeconds = m_settle[0].getValue();
    const int settleMs = int(std::lround(settleSeconds * 1000));
    ShowUnconfirmed();
    if (m_polls) {
        // Behind the network the far end opens the panel's port: an adapter when the line
        // opens, kelvane-alpaca's line port with the first frame, settling the panel itself
        // before it writes that frame. So the queries go out at once, and each answer gets the
        // settle besides its own time.
        m_openingAnswerMs = settleMs + AnswerTimeoutMs;
        m_settleTimer.start(0);
        LOGF_INFO("%s is open; the panel's first answer may take %.1f s to settle besides its own "
                  "time.",
                  m_where.c_str(), settleSeconds);
    } else {
        m_openingAnswerMs = AnswerTimeoutMs;
        m_settleTimer.start(settleMs);
        LOGF_INFO("%s is open; the panel gets %.1f s to settle before the first query.",
                  m_where.c_str(), settleSeconds);
    }
    // libindi's loop runs meanwhile: the port is read and the timers fire as at any other time.
    // Each answer may take its own time after the one before.
    const int longestMs = settleMs + int(panel::OpeningQueries().size() + 1) * m_openingAnswerMs;
    m_connecting = true;
    IEDeferLoop(longestMs, &m_openingEnded);
    m_connecting = false;
    if (m_opening && m_opening->Succeeded()) {
        m_known.Update(m_opening->report);
        LOGF_INFO("Panel %s, firmware %s.", Printable(m_known.id.value_or(QString())).constData(),
                  Printable(m_known.firmware.value_or(QString())).constData());
        return true;
    }
    if (m_stopped)
        LOGF_INFO("%s: connecting stopped before the panel answered.", m_where.c_str());
    else
        LOGF_ERROR(
            "%s: %s: the panel did not answer, not connected.", m_where.c_str(),
            (m_opening ? m_opening->Failure() : QStringLiteral("no answer")).toUtf8().constData());
    StopTalking();
    return false;
}

void KelvaneDriver::Settled() {
    m_settled = true;
    // The opening queries go first; what clients ask meanwhile waits behind them.
    m_engine.Add(panel::Request::Status(), m_openingAnswerMs, NowMs());
    SendNext();
}

void KelvaneDriver::ReadPort() {
    char buffer[256];
    QByteArray bytes;
    for (;;) {
        const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
        if (count > 0) {
            bytes.append(buffer, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            break;
        // End of file or an error: the adapter was unplugged or the panel's end closed.
        DeviceWentAway(count == 0 ? "its end was closed" : std::strerror(errno));
        return;
    }
    LogHeard(m_engine.Take(bytes, NowMs()));
    AfterEngine();
}

void KelvaneDriver::LogHeard(const QList<panel::HeardResponse>& heard) {
    for (const panel::HeardResponse& each : heard)
        LOGF_DEBUG("Received %s~", Printable(each.response.text).constData());
}

void KelvaneDriver::Ask(const panel::Request& request) {
    // A client's command goes before the poll; one already on the wire is answered first.
    WithdrawPoll();
    m_engine.Add(request, AnswerTimeoutMs, NowMs());
    SendNext();
}

void KelvaneDriver::SendNext() {
    // Nothing waiting: the port is not asked what it holds.
    if (m_settled && m_fd >= 0 && !m_engine.HasOnWire() && !m_engine.IsIdle()) {
        const qint64 unread = platform::BytesWaiting(m_fd);
        if (const auto writing = m_engine.NextWrite(NowMs(), unread)) {
            const QByteArray wire = writing->frames.join(QString()).toLatin1();
            LOGF_DEBUG("Sending %s", wire.constData());
            if (!WriteAll(m_fd, wire)) {
                DeviceWentAway(std::strerror(errno));
                return;
            }
        }
    }
    AfterEngine();
}

void KelvaneDriver::AfterEngine() {
    const QList<panel::RequestEngine::Ended> ended = m_engine.TakeEnded();
    for (const panel::RequestEngine::Ended& each : ended)
        Ended(each);
    if (!ended.isEmpty() && m_fd >= 0)
        SendNext();
    else
        ArmDeadline();
}

void KelvaneDriver::ArmDeadline() {
    const std::optional<qint64> due = m_engine.NextDeadline();
    if (!due) {
        m_deadline.stop();
        return;
    }
    m_deadline.start(int(std::max<qint64>(0, *due - NowMs())));
}

void KelvaneDriver::Poll() {
    if (!isConnected() || !m_settled || m_fd < 0 || !m_engine.IsIdle())
        return;
    m_poll = m_engine.Add(panel::Request::Status(), AnswerTimeoutMs, NowMs());
    SendNext();
}

void KelvaneDriver::WithdrawPoll() {
    if (m_poll)
        m_engine.Withdraw(*m_poll);
}

void KelvaneDriver::Polled(const panel::RequestOutcome& outcome) {
    // Said once when the panel falls silent, and once when it answers again.
    if (outcome.kind == panel::RequestOutcome::Kind::NoAnswer && !m_pollUnanswered)
        LOGF_WARN("The panel's status query: %s.", outcome.Failure().toUtf8().constData());
    if (!outcome.Succeeded()) {
        m_pollUnanswered |= outcome.kind == panel::RequestOutcome::Kind::NoAnswer;
        return;
    }
    if (std::exchange(m_pollUnanswered, false))
        LOG_INFO("The panel answers its status query again.");
    const panel::PanelReport before = m_known;
    m_known.Update(outcome.report);
    for (const QString& answer : outcome.answers)
        if (const std::optional<bool> lightOn = panel::StatusLight(answer))
            m_known.lightOn = lightOn;
    // Only what changed, and only where no command of a client waits: that one shows Busy
    // until the panel answers it.
    const auto publishChanged = [&](auto field, Purpose purpose) {
        if (before.*field != m_known.*field && Pending(purpose) == 0)
            Publish(purpose, IPS_OK);
    };
    publishChanged(&panel::PanelReport::lightOn, Purpose::Light);
    publishChanged(&panel::PanelReport::brightness, Purpose::Intensity);
    publishChanged(&panel::PanelReport::frequencyCode, Purpose::Frequency);
}

void KelvaneDriver::Ended(const panel::RequestEngine::Ended& ended) {
    const panel::RequestOutcome& outcome = ended.outcome;
    if (m_poll && ended.ticket == *m_poll) {
        m_poll.reset();
        Polled(outcome);
        return;
    }
    const Purpose purpose = PurposeOf(outcome.request);
    if (purpose == Purpose::Opening) {
        m_opening = outcome;
        m_openingEnded = 1;
        return;
    }
    using Kind = panel::RequestOutcome::Kind;
    const QByteArray wire = Wire(outcome.request);
    switch (outcome.kind) {
    case Kind::Answered:
        m_known.Update(outcome.report);
        // A property stays Busy until the last of its commands is answered.
        if (Pending(purpose) == 0)
            Publish(purpose, IPS_OK);
        return;
    case Kind::Invalid:
        LOGF_ERROR("%s is not a command the panel takes: not sent.", wire.constData());
        break;
    case Kind::NoAnswer:
        LOGF_ERROR("No answer to %s within %d ms.", wire.constData(), AnswerTimeoutMs);
        break;
    case Kind::NotSent:
        LOGF_ERROR("%s %s.", wire.constData(), outcome.Failure().toUtf8().constData());
        break;
    case Kind::Withdrawn:
    case Kind::DeviceWentAway:
    case Kind::NotOpen:
        // Disconnected: the panel's properties are withdrawn.
        return;
    }
    if (Pending(purpose) == 0)
        Publish(purpose, IPS_ALERT);
}

qsizetype KelvaneDriver::Pending(Purpose purpose) const {
    return m_engine.Count(
        [purpose](const panel::Request& request) { return PurposeOf(request) == purpose; });
}

void KelvaneDriver::DeviceWentAway(const char* why) {
    if (m_connecting) {
        // The opening ends, and with it the attempt to connect.
        LOGF_ERROR("%s went away (%s).", m_where.c_str(), why);
        if (m_readCallback >= 0)
            IERmCallback(m_readCallback);
        m_readCallback = -1;
        m_engine.EndAll(panel::RequestOutcome::Kind::DeviceWentAway);
        AfterEngine();
        return;
    }
    LOGF_ERROR("%s went away (%s): disconnected. Connect again when the panel is back.",
               m_where.c_str(), why);
    // As a client's disconnect does: the port closed and the panel's properties withdrawn.
    Disconnect();
    setConnected(false, IPS_ALERT);
    updateProperties();
}

bool KelvaneDriver::Disconnect() {
    StopTalking();
    return INDI::DefaultDevice::Disconnect();
}

void KelvaneDriver::StopTalking() {
    if (m_readCallback >= 0)
        IERmCallback(m_readCallback);
    m_readCallback = -1;
    m_settleTimer.stop();
    m_deadline.stop();
    m_pollTimer.stop();
    m_poll.reset();
    m_pollUnanswered = false;
    m_settled = false;
    m_fd = -1;
    // Nothing that was asked goes out on the next connection, and its reading starts afresh.
    m_engine = panel::RequestEngine(TailLimit);
}

void KelvaneDriver::ShowUnconfirmed() {
    // Neither on nor off: the panel's status answers do not tell.
    m_light.reset();
    m_light.setState(IPS_IDLE);
    m_intensity.setState(IPS_IDLE);
    m_frequency.reset();
    m_frequency.setState(IPS_IDLE);
    m_info[0].setText("");
    m_info[1].setText("");
    m_info.setState(IPS_BUSY);
}

void KelvaneDriver::Publish(Purpose purpose, IPState state, const char* message) {
    switch (purpose) {
    case Purpose::Opening:
        PublishInfo(state, message);
        break;
    case Purpose::Light:
        PublishLight(state, message);
        break;
    case Purpose::Intensity:
        PublishIntensity(state, message);
        break;
    case Purpose::Frequency:
        PublishFrequency(state, message);
        break;
    }
}

void KelvaneDriver::PublishOpening(IPState state) {
    PublishInfo(state);
    if (m_known.brightness && Pending(Purpose::Intensity) == 0)
        PublishIntensity(IPS_OK);
    if (m_known.frequencyCode && Pending(Purpose::Frequency) == 0)
        PublishFrequency(IPS_OK);
    if (Pending(Purpose::Light) == 0)
        PublishLight(IPS_IDLE);
}

void KelvaneDriver::PublishLight(IPState state, const char* message) {
    m_light.reset();
    if (m_known.lightOn)
        m_light[*m_known.lightOn ? FLAT_LIGHT_ON : FLAT_LIGHT_OFF].setState(ISS_ON);
    m_light.setState(state);
    Apply(m_light, message);
}

void KelvaneDriver::PublishIntensity(IPState state, const char* message) {
    if (m_known.brightness)
        m_intensity[0].setValue(*m_known.brightness);
    m_intensity.setState(state);
    Apply(m_intensity, message);
}

void KelvaneDriver::PublishFrequency(IPState state, const char* message) {
    m_frequency.reset();
    const qint64 code = m_known.frequencyCode.value_or(0);
    if (panel::IsFrequencyCode(code)) {
        m_frequency[ElementOf(code)].setState(ISS_ON);
    } else if (m_known.frequencyCode) {
        state = IPS_ALERT;
        LOGF_WARN("The panel reports frequency code %lld, which names none of the seven.",
                  static_cast<long long>(code));
    }
    m_frequency.setState(state);
    Apply(m_frequency, message);
}

void KelvaneDriver::PublishInfo(IPState state, const char* message) {
    m_info[0].setText(Printable(m_known.id.value_or(QString())).constData());
    m_info[1].setText(Printable(m_known.firmware.value_or(QString())).constData());
    m_info.setState(state);
    Apply(m_info, message);
}

} // namespace indi_kelvane
