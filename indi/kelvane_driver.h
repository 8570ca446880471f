// The panel as an INDI light box: libindi's light box properties, the panel's frequency and
// identity, and one request at a time on the serial line, read on libindi's own loop.
#pragma once

#include "indi/request_queue.h"
#include "panel/report.h"

#include <QString>
#include <libindi/defaultdevice.h>
#include <libindi/indilightboxinterface.h>

namespace indi_kelvane {

class PanelSerial;

class KelvaneDriver : public INDI::DefaultDevice, public INDI::LightBoxInterface {
public:
    // How long the panel gets to answer a request, and to settle after the port opens unless the
    // user says otherwise.
    static constexpr int AnswerTimeoutMs = 2000;
    static constexpr double DefaultSettleSeconds = 2;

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
    static void OnReadable(int fd, void* driver);
    static void OnSettled(void* driver);
    static void OnAnswerTimeout(void* driver);

    bool Handshake();
    void ReadPort();
    void Ask(const Job& job);
    void SendNext();
    void Complete(const Ended& completed);
    void GiveUp();
    void DeviceWentAway(const char* why);
    void StopTalking();

    bool SetLight(ISState* states, char* names[], int n);
    bool SetIntensity(double value);
    bool ChooseFrequency(ISState* states, char* names[], int n);
    bool RefuseWhileDisconnected(IPState& state, const char* what);
    // Shows the switch that a client turned on as Busy and returns its index; -1 when refused
    // (not connected, or no switch of the property chosen), with the property in Alert.
    int TakeChoice(ISwitchVectorProperty& property, Purpose purpose, ISState* states, char* names[],
                   int n);

    // The properties as the panel last confirmed them, in the given state.
    void PublishLight(IPState state, const char* message = nullptr);
    void PublishIntensity(IPState state, const char* message = nullptr);
    void PublishFrequency(IPState state, const char* message = nullptr);
    void PublishInfo(IPState state, const char* message = nullptr);
    void Publish(Purpose purpose, IPState state, const char* message = nullptr);
    // What the opening queries brought; the panel's identity in the given state.
    void PublishOpening(IPState state);

    PanelSerial* m_serial = nullptr;
    int m_fd = -1;
    int m_readCallback = -1;
    int m_settleTimer = -1;
    int m_answerTimer = -1;
    bool m_settled = false;
    bool m_alwaysDefined = false;
    RequestQueue m_requests;
    // What the panel has reported since the port opened.
    panel::PanelReport m_known;

    ISwitch m_frequencyS[7];
    ISwitchVectorProperty m_frequencySP;
    IText m_infoT[2]{};
    ITextVectorProperty m_infoTP;
    INumber m_settleN[1];
    INumberVectorProperty m_settleNP;
};

} // namespace indi_kelvane
