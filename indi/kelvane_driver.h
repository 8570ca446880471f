// The panel as an INDI light box: libindi's light box properties, levels per filter of a snooped
// filter wheel, the panel's frequency and identity, and one request at a time on the serial
// line, read on libindi's own loop.
#pragma once

#include "indi/filter_presets.h"
#include "panel/report.h"
#include "panel/request_engine.h"
#include "panel/values.h"

#include <libindi/defaultdevice.h>
#include <libindi/indilightboxinterface.h>
#include <libindi/indipropertynumber.h>
#include <libindi/indipropertyswitch.h>
#include <libindi/indipropertytext.h>
#include <libindi/inditimer.h>
#include <string>

namespace Connection {
class TCP;
}

namespace indi_kelvane {

class PanelSerial;
struct NumberRule;

// Which of the driver's properties waits for a request.
enum class Purpose { Opening, Light, Intensity, Frequency };

class KelvaneDriver : public INDI::DefaultDevice, public INDI::LightBoxInterface {
public:
    // How long the panel gets for each answer, and to settle after the port opens unless the
    // user says otherwise.
    static constexpr int AnswerTimeoutMs = 2000;
    static constexpr double DefaultSettleSeconds = 2;
    // How often the panel's state is asked through a network connection, where other programs
    // may drive it too: what they changed shows within a second.
    static constexpr int PollIntervalMs = 800;

    KelvaneDriver();

    void ISGetProperties(const char* dev) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                     int n) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    bool ISSnoopDevice(XMLEle* root) override;

protected:
    const char* getDefaultName() override;
    bool initProperties() override;
    bool updateProperties() override;
    bool Disconnect() override;
    bool saveConfigItems(FILE* fp) override;

    bool EnableLightBox(bool enable) override;
    bool SetLightBoxBrightness(uint16_t value) override;

private:
    bool IsMine(const char* dev) const;
    // Answers a vector refused before it was read, naming why; true.
    bool Refuse(const char* name, const std::string& why);

    // Connected means the panel answered: the opening queries go out once it has settled, and
    // the connection is made when their answers have come, libindi's loop running meanwhile.
    bool Handshake(int fd, const std::string& where);
    bool ReadsWithoutBlocking(int fd, const char* where);
    void Settled();
    bool WhileConnecting(ISState* states, char* names[], int n);
    void ReadPort();
    void Ask(const panel::Request& request);
    void SendNext();
    // Takes what the engine ended and keeps the line going.
    void AfterEngine();
    void ArmDeadline();
    void Ended(const panel::RequestEngine::Ended& ended);
    // Asks the panel's state when nothing else waits for the line; what another program changed
    // then shows as confirmed, and nothing is sent back.
    void Poll();
    void Polled(const panel::RequestOutcome& outcome);
    void WithdrawPoll();
    void Opened(const panel::RequestOutcome& outcome);
    void LogHeard(const QList<panel::HeardResponse>& heard);
    qsizetype Pending(Purpose purpose) const;
    void DeviceWentAway(const char* why);
    void StopTalking();

    bool SetLight(ISState* states, char* names[], int n);
    bool ChooseFrequency(ISState* states, char* names[], int n);
    // Shows the switch that a client turned on as Busy and returns its index; -1 when refused
    // (not connected, a switch the property lacks, not exactly one on), with the property in
    // Alert.
    int TakeChoice(INDI::PropertySwitch& property, Purpose purpose, ISState* states, char* names[],
                   int n);
    bool SetIntensity(double values[], char* names[], int n);
    bool SetSettle(double values[], char* names[], int n);
    bool SetPresets(double values[], char* names[], int n);
    bool ChooseWheel(char* texts[], char* names[], int n);
    void FollowWheel(XMLEle* root);
    void RedefinePresets();
    // Takes values a client sent to one of the number properties, as libindi's update() does
    // once they pass the rule; false, with the property in Alert and a message, when refused.
    bool TakeNumbers(INDI::PropertyNumber& property, const NumberRule& rule, double values[],
                     char* names[], int n);
    // Shows the level as the one asked for, Busy, and asks the panel for it.
    void RequestIntensity(int level);
    // Refuses a command while no panel is connected: true, with the property in Alert.
    bool RefuseWhileDisconnected(INDI::Property property);

    // The panel's properties as nothing has confirmed them yet, for a new connection.
    void ShowUnconfirmed();
    // The properties as the panel last confirmed them, in the given state.
    void PublishLight(IPState state, const char* message = nullptr);
    void PublishIntensity(IPState state, const char* message = nullptr);
    void PublishFrequency(IPState state, const char* message = nullptr);
    void PublishInfo(IPState state, const char* message = nullptr);
    void Publish(Purpose purpose, IPState state, const char* message = nullptr);
    // What the opening queries brought; the panel's identity in the given state. A property with
    // commands still waiting stays Busy.
    void PublishOpening(IPState state);

    PanelSerial* m_serial = nullptr;
    Connection::TCP* m_network = nullptr;
    // The port's path, or the network address, that is connected or being connected.
    std::string m_where;
    int m_fd = -1;
    int m_readCallback = -1;
    INDI::Timer m_settleTimer;
    INDI::Timer m_deadline;
    bool m_settled = false;
    bool m_alwaysDefined = false;
    // The longest unfinished response kept: far more than any answer, so noise cannot pile up.
    static constexpr qsizetype TailLimit = 4096;
    panel::RequestEngine m_engine{TailLimit};
    // While connecting: set once the opening queries have ended, with how.
    int m_openingEnded = 0;
    std::optional<panel::RequestOutcome> m_opening;
    bool m_connecting = false;
    // A client disconnected while connecting.
    bool m_stopped = false;
    // Set while connected through the network: the panel there may be shared.
    bool m_polls = false;
    // How long each answer to the opening queries may take.
    int m_openingAnswerMs = AnswerTimeoutMs;
    INDI::Timer m_pollTimer;
    std::optional<panel::RequestEngine::Ticket> m_poll;
    bool m_pollUnanswered = false;
    // What the panel has reported since the port opened.
    panel::PanelReport m_known;

    // libindi's light box properties, which it keeps as plain structures, through its property
    // classes.
    INDI::PropertySwitch m_light{INDI::Property(&LightSP)};
    INDI::PropertyNumber m_intensity{INDI::Property(&LightIntensityNP)};
    INDI::PropertyText m_activeDevices{INDI::Property(&ActiveDeviceTP)};
    FilterPresets m_presets;
    INDI::PropertySwitch m_frequency{panel::FrequencyCount};
    INDI::PropertyText m_info{2};
    INDI::PropertyNumber m_settle{1};
};

} // namespace indi_kelvane
