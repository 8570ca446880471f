#include "indi/kelvane_driver.h"

#include "indi/client_input.h"
#include "indi/panel_serial.h"
#include "platform/text.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <libindi/indilogger.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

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

// What the port holds that has not been read: bytes the tty driver has received may still be on
// their way to the terminal's queue, where FIONREAD counts them, and a poll lets them arrive.
qint64 BytesUnread(int fd) {
    pollfd readable{fd, POLLIN, 0};
    ::poll(&readable, 1, 0);
    int unread = 0;
    return ::ioctl(fd, FIONREAD, &unread) == 0 ? unread : 0;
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
    m_settleTimer.callOnTimeout([this] {
        m_settled = true;
        SendNext();
    });
    m_answerTimer.setSingleShot(true);
    m_answerTimer.callOnTimeout([this] { GiveUp(); });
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
    m_serial->registerHandshake([this] { return Handshake(); });
    registerConnection(m_serial);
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
    }
    return INDI::DefaultDevice::ISNewSwitch(dev, name, states, names, n);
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
    Ask({enable ? panel::Request::LightOn() : panel::Request::LightOff(), Purpose::Light});
    return true;
}

bool KelvaneDriver::SetLightBoxBrightness(uint16_t value) {
    Ask({panel::Request::SetBrightness(value), Purpose::Intensity});
    return true;
}

bool KelvaneDriver::SetLight(ISState* states, char* names[], int n) {
    const int chosen = TakeChoice(m_light, Purpose::Light, states, names, n);
    return chosen < 0 || EnableLightBox(chosen == FLAT_LIGHT_ON);
}

bool KelvaneDriver::ChooseFrequency(ISState* states, char* names[], int n) {
    const int element = TakeChoice(m_frequency, Purpose::Frequency, states, names, n);
    if (element >= 0)
        Ask({panel::Request::SetFrequency(FrequencyCodeOf(element)), Purpose::Frequency});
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
    if (TakeNumbers(presets, PresetRule, values, names, n)) {
        presets.setState(IPS_OK);
        presets.apply();
    }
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

bool KelvaneDriver::Handshake() {
    m_fd = m_serial->getPortFD();
    m_known = {};
    m_settled = false;
    m_readCallback = IEAddCallback(
        m_fd, [](int, void* driver) { static_cast<KelvaneDriver*>(driver)->ReadPort(); }, this);
    // The opening queries go first; what clients ask meanwhile waits behind them.
    m_requests.Add({panel::Request::Status(), Purpose::Opening});
    const double settleSeconds = m_settle[0].getValue();
    m_settleTimer.start(int(std::lround(settleSeconds * 1000)));
    ShowUnconfirmed();
    LOGF_INFO("%s is open; the panel gets %.1f s to settle before the first query.",
              m_serial->port(), settleSeconds);
    return true;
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
    const Taken taken = m_requests.Take(bytes);
    for (const QString& response : taken.responses)
        LOGF_DEBUG("Received %s~", Printable(response).constData());
    if (taken.completed) {
        m_answerTimer.stop();
        Complete(*taken.completed);
        SendNext();
    } else if (taken.answered) {
        // Each answer gets its full time: the opening's last answer comes after the others.
        m_answerTimer.stop();
        m_answerTimer.start(AnswerTimeoutMs);
    }
}

void KelvaneDriver::Ask(const Job& job) {
    if (!m_requests.Add(job)) {
        LOGF_ERROR("%s is not a command the panel takes: not sent.", Wire(job.request).constData());
        Publish(job.purpose, IPS_ALERT);
        return;
    }
    SendNext();
}

void KelvaneDriver::SendNext() {
    if (!m_settled)
        return;
    const std::optional<Job> job = m_requests.StartNext(BytesUnread(m_fd));
    if (!job)
        return;
    const QByteArray wire = Wire(job->request);
    LOGF_DEBUG("Sending %s", wire.constData());
    if (!WriteAll(m_fd, wire)) {
        DeviceWentAway(std::strerror(errno));
        return;
    }
    m_answerTimer.start(AnswerTimeoutMs);
}

void KelvaneDriver::Complete(const Ended& completed) {
    m_known.Update(completed.report);
    const Purpose purpose = completed.job.purpose;
    if (purpose == Purpose::Opening) {
        PublishOpening(IPS_OK);
        LOGF_INFO("Panel %s, firmware %s, intensity %g.", m_info[0].getText(), m_info[1].getText(),
                  m_intensity[0].getValue());
        return;
    }
    // A property stays Busy until the last of its commands is answered.
    if (m_requests.Pending(purpose) == 0)
        Publish(purpose, IPS_OK);
}

void KelvaneDriver::GiveUp() {
    const std::optional<Ended> ended = m_requests.GiveUp();
    if (ended) {
        const QByteArray wire = Wire(ended->job.request);
        LOGF_ERROR("No answer to %s within %d ms.", wire.constData(), AnswerTimeoutMs);
        // What the answers that came reported still holds.
        m_known.Update(ended->report);
        const Purpose purpose = ended->job.purpose;
        if (purpose == Purpose::Opening)
            PublishOpening(IPS_ALERT);
        else if (m_requests.Pending(purpose) == 0)
            Publish(purpose, IPS_ALERT);
    }
    SendNext();
}

void KelvaneDriver::DeviceWentAway(const char* why) {
    LOGF_ERROR("%s went away (%s): disconnected. Connect again when the panel is back.",
               m_serial->port(), why);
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
    m_answerTimer.stop();
    m_settled = false;
    m_requests.Clear();
    m_fd = -1;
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
    if (m_known.brightness && m_requests.Pending(Purpose::Intensity) == 0)
        PublishIntensity(IPS_OK);
    if (m_known.frequencyCode && m_requests.Pending(Purpose::Frequency) == 0)
        PublishFrequency(IPS_OK);
    if (m_requests.Pending(Purpose::Light) == 0)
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
