#include "indi/kelvane_driver.h"

#include "indi/panel_serial.h"
#include "platform/text.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <libindi/indilogger.h>
#include <poll.h>
#include <unistd.h>

namespace indi_kelvane {
namespace {

constexpr int FrequencyCount = 7;
constexpr int HighestIntensity = 255;
constexpr int WriteTimeoutMs = 1000;
constexpr double LongestSettleSeconds = 30;

QByteArray Wire(const panel::Request& request) {
    return request.Frames().join(QString()).toLatin1();
}

// The response as a message can carry it: a control character would make the client's XML
// invalid, so everything outside printable ASCII is written out (platform::Escaped).
QByteArray Printable(const QString& response) {
    return platform::Escaped(response).toLatin1();
}

bool Named(const char* name, const char* wanted) {
    return std::strcmp(name, wanted) == 0;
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
}

const char* KelvaneDriver::getDefaultName() {
    return "Kelvane Panel";
}

bool KelvaneDriver::initProperties() {
    INDI::DefaultDevice::initProperties();
    initLightBoxProperties(getDeviceName(), MAIN_CONTROL_TAB);
    // The panel takes every whole level from 0 to 255.
    LightIntensityN[0].min = 0;
    LightIntensityN[0].max = HighestIntensity;
    LightIntensityN[0].step = 1;

    for (int code = 1; code <= FrequencyCount; ++code) {
        const std::string name = "FREQ_" + std::to_string(code);
        IUFillSwitch(&m_frequencyS[code - 1], name.c_str(),
                     panel::FrequencyName(code).toUtf8().constData(), ISS_OFF);
    }
    IUFillSwitchVector(&m_frequencySP, m_frequencyS, FrequencyCount, getDeviceName(), "FREQUENCY",
                       "Frequency", MAIN_CONTROL_TAB, IP_RW, ISR_1OFMANY, 0, IPS_IDLE);
    IUFillText(&m_infoT[0], "ID", "Panel ID", "");
    IUFillText(&m_infoT[1], "FIRMWARE", "Firmware", "");
    IUFillTextVector(&m_infoTP, m_infoT, 2, getDeviceName(), "PANEL_INFO", "Panel", INFO_TAB, IP_RO,
                     0, IPS_IDLE);
    // Some panels restart when the port opens and miss what comes meanwhile.
    IUFillNumber(&m_settleN[0], "SETTLE_SECONDS", "Seconds", "%.1f", 0, LongestSettleSeconds, 0.1,
                 DefaultSettleSeconds);
    IUFillNumberVector(&m_settleNP, m_settleN, 1, getDeviceName(), "PANEL_SETTLE",
                       "Settle after opening", CONNECTION_TAB, IP_RW, 0, IPS_IDLE);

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
    defineProperty(&m_settleNP);
    // The settle is needed before connecting, so it is read from the configuration now.
    loadConfig(true, m_settleNP.name);
    isGetLightBoxProperties(getDeviceName());
}

bool KelvaneDriver::updateProperties() {
    INDI::DefaultDevice::updateProperties();
    // libindi 1.9.9's light box leaves defining these two to the driver.
    if (isConnected()) {
        defineProperty(&LightSP);
        defineProperty(&LightIntensityNP);
        defineProperty(&m_frequencySP);
        defineProperty(&m_infoTP);
    } else {
        deleteProperty(LightSP.name);
        deleteProperty(LightIntensityNP.name);
        deleteProperty(m_frequencySP.name);
        deleteProperty(m_infoTP.name);
    }
    return updateLightBoxProperties();
}

bool KelvaneDriver::ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                                int n) {
    if (dev && Named(dev, getDeviceName())) {
        if (Named(name, LightSP.name))
            return SetLight(states, names, n);
        if (Named(name, m_frequencySP.name))
            return ChooseFrequency(states, names, n);
        if (processLightBoxSwitch(dev, name, states, names, n))
            return true;
    }
    return INDI::DefaultDevice::ISNewSwitch(dev, name, states, names, n);
}

bool KelvaneDriver::ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                                int n) {
    if (dev && Named(dev, getDeviceName())) {
        // The property has one element; a vector without it is refused like a bad value.
        if (Named(name, LightIntensityNP.name))
            return SetIntensity(n == 1 ? values[0] : std::nan(""));
        if (Named(name, m_settleNP.name)) {
            IUUpdateNumber(&m_settleNP, values, names, n);
            m_settleNP.s = IPS_OK;
            IDSetNumber(&m_settleNP, nullptr);
            return true;
        }
        if (processLightBoxNumber(dev, name, values, names, n))
            return true;
    }
    return INDI::DefaultDevice::ISNewNumber(dev, name, values, names, n);
}

bool KelvaneDriver::ISNewText(const char* dev, const char* name, char* texts[], char* names[],
                              int n) {
    if (dev && Named(dev, getDeviceName()) && processLightBoxText(dev, name, texts, names, n))
        return true;
    return INDI::DefaultDevice::ISNewText(dev, name, texts, names, n);
}

bool KelvaneDriver::ISSnoopDevice(XMLEle* root) {
    snoopLightBox(root);
    return INDI::DefaultDevice::ISSnoopDevice(root);
}

bool KelvaneDriver::saveConfigItems(FILE* fp) {
    INDI::DefaultDevice::saveConfigItems(fp);
    IUSaveConfigNumber(fp, &m_settleNP);
    IUSaveConfigNumber(fp, &LightIntensityNP);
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
    const int chosen = TakeChoice(LightSP, Purpose::Light, states, names, n);
    return chosen < 0 || EnableLightBox(chosen == FLAT_LIGHT_ON);
}

bool KelvaneDriver::SetIntensity(double value) {
    // Loading the configuration shows the last level until the panel reports its own, and sends
    // nothing: the panel keeps its level itself.
    if (isConfigLoading()) {
        if (!m_known.brightness)
            LightIntensityN[0].value = value;
        if (!m_known.brightness && isConnected())
            IDSetNumber(&LightIntensityNP, nullptr);
        return true;
    }
    // Refused here: the stock handler would still send the previous level.
    if (!(value >= 0 && value <= HighestIntensity) || value != std::floor(value)) {
        PublishIntensity(IPS_ALERT);
        LOGF_ERROR("Intensity %g refused: the panel takes whole levels from 0 to %d.", value,
                   HighestIntensity);
        return true;
    }
    if (RefuseWhileDisconnected(LightIntensityNP.s, LightIntensityNP.label)) {
        IDSetNumber(&LightIntensityNP, nullptr);
        return true;
    }
    LightIntensityN[0].value = value;
    LightIntensityNP.s = IPS_BUSY;
    IDSetNumber(&LightIntensityNP, nullptr);
    return SetLightBoxBrightness(uint16_t(value));
}

bool KelvaneDriver::ChooseFrequency(ISState* states, char* names[], int n) {
    const int row = TakeChoice(m_frequencySP, Purpose::Frequency, states, names, n);
    if (row >= 0)
        Ask({panel::Request::SetFrequency(row + 1), Purpose::Frequency});
    return true;
}

int KelvaneDriver::TakeChoice(ISwitchVectorProperty& property, Purpose purpose, ISState* states,
                              char* names[], int n) {
    if (RefuseWhileDisconnected(property.s, property.label)) {
        IDSetSwitch(&property, nullptr);
        return -1;
    }
    const char* chosen = IUFindOnSwitchName(states, names, n);
    const ISwitch* element = chosen ? IUFindSwitch(&property, chosen) : nullptr;
    if (!element) {
        LOGF_ERROR("%s: choose one of its switches.", property.label);
        Publish(purpose, IPS_ALERT);
        return -1;
    }
    const int index = int(element - property.sp);
    IUResetSwitch(&property);
    property.sp[index].s = ISS_ON;
    property.s = IPS_BUSY;
    IDSetSwitch(&property, nullptr);
    return index;
}

bool KelvaneDriver::RefuseWhileDisconnected(IPState& state, const char* what) {
    if (isConnected())
        return false;
    state = IPS_ALERT;
    LOGF_ERROR("%s: not connected to the panel.", what);
    return true;
}

bool KelvaneDriver::Handshake() {
    m_fd = m_serial->getPortFD();
    m_known = {};
    m_settled = false;
    m_readCallback = IEAddCallback(m_fd, OnReadable, this);
    // The opening queries go first; what clients ask meanwhile waits behind them.
    m_requests.Add({panel::Request::Status(), Purpose::Opening});
    const double settleSeconds = m_settleN[0].value;
    m_settleTimer = IEAddTimer(int(std::lround(settleSeconds * 1000)), OnSettled, this);
    m_infoTP.s = IPS_BUSY;
    LOGF_INFO("%s is open; the panel gets %.1f s to settle before the first query.",
              m_serial->port(), settleSeconds);
    return true;
}

void KelvaneDriver::OnSettled(void* driver) {
    auto* self = static_cast<KelvaneDriver*>(driver);
    self->m_settleTimer = -1;
    self->m_settled = true;
    self->SendNext();
}

void KelvaneDriver::OnReadable(int, void* driver) {
    static_cast<KelvaneDriver*>(driver)->ReadPort();
}

void KelvaneDriver::OnAnswerTimeout(void* driver) {
    auto* self = static_cast<KelvaneDriver*>(driver);
    self->m_answerTimer = -1;
    self->GiveUp();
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
    QStringList responses;
    const std::optional<Ended> completed = m_requests.Take(bytes, responses);
    for (const QString& response : responses)
        LOGF_DEBUG("Received %s~", Printable(response).constData());
    if (!completed)
        return;
    IERmTimer(m_answerTimer);
    m_answerTimer = -1;
    Complete(*completed);
    SendNext();
}

void KelvaneDriver::Ask(const Job& job) {
    m_requests.Add(job);
    SendNext();
}

void KelvaneDriver::SendNext() {
    if (!m_settled)
        return;
    const std::optional<Job> job = m_requests.StartNext();
    if (!job)
        return;
    const QByteArray wire = Wire(job->request);
    LOGF_DEBUG("Sending %s", wire.constData());
    if (!WriteAll(m_fd, wire)) {
        DeviceWentAway(std::strerror(errno));
        return;
    }
    m_answerTimer = IEAddTimer(AnswerTimeoutMs, OnAnswerTimeout, this);
}

void KelvaneDriver::Complete(const Ended& completed) {
    m_known.Update(completed.report);
    if (completed.job.purpose != Purpose::Opening) {
        Publish(completed.job.purpose, IPS_OK);
        return;
    }
    PublishOpening(IPS_OK);
    LOGF_INFO("Panel %s, firmware %s, intensity %g.", m_infoT[0].text, m_infoT[1].text,
              LightIntensityN[0].value);
}

void KelvaneDriver::GiveUp() {
    const std::optional<Ended> ended = m_requests.GiveUp();
    if (ended) {
        const QByteArray wire = Wire(ended->job.request);
        LOGF_ERROR("No answer to %s within %d ms.", wire.constData(), AnswerTimeoutMs);
        // What the answers that came reported still holds.
        m_known.Update(ended->report);
        if (ended->job.purpose == Purpose::Opening)
            PublishOpening(IPS_ALERT);
        else
            Publish(ended->job.purpose, IPS_ALERT);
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
    if (m_settleTimer >= 0)
        IERmTimer(m_settleTimer);
    if (m_answerTimer >= 0)
        IERmTimer(m_answerTimer);
    m_readCallback = m_settleTimer = m_answerTimer = -1;
    m_settled = false;
    m_requests.Clear();
    m_fd = -1;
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
    if (m_known.brightness)
        PublishIntensity(IPS_OK);
    if (m_known.frequencyCode)
        PublishFrequency(IPS_OK);
    PublishLight(IPS_IDLE);
}

void KelvaneDriver::PublishLight(IPState state, const char* message) {
    IUResetSwitch(&LightSP);
    if (m_known.lightOn)
        LightS[*m_known.lightOn ? FLAT_LIGHT_ON : FLAT_LIGHT_OFF].s = ISS_ON;
    LightSP.s = state;
    IDSetSwitch(&LightSP, message);
}

void KelvaneDriver::PublishIntensity(IPState state, const char* message) {
    if (m_known.brightness)
        LightIntensityN[0].value = *m_known.brightness;
    LightIntensityNP.s = state;
    IDSetNumber(&LightIntensityNP, message);
}

void KelvaneDriver::PublishFrequency(IPState state, const char* message) {
    IUResetSwitch(&m_frequencySP);
    const qint64 code = m_known.frequencyCode.value_or(0);
    if (panel::IsFrequencyCode(code)) {
        m_frequencyS[code - 1].s = ISS_ON;
    } else if (m_known.frequencyCode) {
        state = IPS_ALERT;
        LOGF_WARN("The panel reports frequency code %lld, which names none of the seven.",
                  static_cast<long long>(code));
    }
    m_frequencySP.s = state;
    IDSetSwitch(&m_frequencySP, message);
}

void KelvaneDriver::PublishInfo(IPState state, const char* message) {
    IUSaveText(&m_infoT[0], m_known.id.value_or(QString()).toUtf8().constData());
    IUSaveText(&m_infoT[1], m_known.firmware.value_or(QString()).toUtf8().constData());
    m_infoTP.s = state;
    IDSetText(&m_infoTP, message);
}

} // namespace indi_kelvane
