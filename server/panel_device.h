// The device on the panel's link: connecting opens the port with the panel's line
// settings, settles and sends the opening queries; the light's state follows the panel's
// answers. Everything here runs on the thread that owns the link and waits on nothing.
#pragma once

#include "panel/panel_link.h"
#include "server/device.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

namespace server {

class PanelDevice : public QObject, public Device {
    Q_OBJECT

public:
    // How long each request waits for the panel's answer.
    static constexpr int AnswerTimeoutMs = 2000;

    // With `keepOpen`, the port stays open once opened, when the last holder lets go (a
    // telescope computer whose panel settles slowly).
    PanelDevice(const QString& device, qint64 settleSeconds, bool keepOpen = false,
                QObject* parent = nullptr);

    bool Connected(const QString& holder) const override {
        return m_connected && m_holders.contains(holder);
    }
    bool Connecting(const QString& holder) const override;
    void Connect(const QString& holder, const Completion& done) override;
    void Disconnect(const QString& holder) override;
    bool PortConnected() const override { return m_connected; }
    bool PortConnecting() const override { return m_opening; }
    QStringList Holders() const override { return m_holders; }
    QStringList Waiting() const override;
    QStringList FreePort(const QString& by) override;
    // The server stops: the port closes, and connecting under way is answered so.
    void Stop();

    std::optional<int> Brightness() const override;
    LightState State() const override { return m_state; }
    QString Failure() const override { return m_failure; }
    bool Changing() const override { return m_state == LightState::NotReady; }
    void On(int brightness, const QString& asker) override;
    void Off(const QString& asker) override;

    std::optional<int> FrequencyCode() const override;
    void SetFrequency(int code, const QString& asker, const Completion& done) override;
    void Command(const panel::Request& request, bool blind, const QString& asker,
                 const CommandCompletion& done) override;
    std::optional<QString> PanelId() const override { return m_link.Known().id; }
    std::optional<QString> Firmware() const override { return m_link.Known().firmware; }

    DeviceFacts Facts() const override;

signals:
    // Where the connection stands changed; the text says it in words.
    void ConnectionChanged(const QString& text);
    // A frame written to the panel or a response received, and who caused it: the asker of
    // its request, "the opening queries", or "unasked" for a response that came while no
    // request was on the wire.
    void Traffic(bool sent, const QString& text, const QString& origin);
    // What Facts, the report or the calibrator's state show may have changed.
    void Changed();
    // A switch of the light asked for by `asker` failed, and why: the state is Error.
    void SwitchFailed(const QString& asker, const QString& reason);
    // A holder connected or let go.
    void HoldersChanged(const QStringList& holders);

private:
    // Closes the port for every holder; connecting under way ends with `whyConnectingEnds`.
    void Close(const QString& whyConnectingEnds);
    // Closes the port once nobody holds it or waits to, unless it is kept open.
    void CloseUnlessHeld();
    void SetHolders(const QStringList& holders);
    void OnLinkState(const panel::LinkState& state);
    void Greeted(const panel::RequestOutcome& outcome);
    void FinishConnecting(const std::optional<QString>& failure);
    // Starts the requests one after the other's answer, the light ending in `done` state.
    void Switch(const QList<panel::Request>& requests, const QString& asker, LightState done);
    // The light's state, and why, when it is Error.
    void SetState(LightState state, const QString& failure = {});
    // Takes back the requests of the last switch that have not gone out yet.
    void WithdrawSwitch();
    QString ConnectionText() const;
    // Emits ConnectionChanged when the text differs from the last one.
    void AnnounceConnection();

    // The rule for late answers: a connection, its end, and a switch of the light each replace
    // whatever connecting or switching was under way, and the answers to what has been replaced
    // are ignored. Replaces what is under way now.
    void ReplaceUnderWay() { ++m_generation; }
    // The handler of one argument, run only while what is under way now has not been replaced.
    template <typename Handler> auto UnlessReplaced(Handler handler);

    QString m_device;
    panel::PanelLink m_link;
    bool m_opening = false;
    bool m_connected = false;
    // Why the last connection ended or failed, if it did.
    QString m_lastFailure;
    bool m_keepOpen;
    QStringList m_holders;
    // Those who wait for connecting to end, each with what runs then.
    struct Waiter {
        QString holder;
        Completion done;
    };
    QList<Waiter> m_waiters;
    // The requests of the last switch of the light.
    QList<QPointer<panel::PanelRequest>> m_switching;
    LightState m_state = LightState::Unknown;
    QString m_failure;
    // What is under way: counts each ReplaceUnderWay.
    quint64 m_generation = 0;
    QString m_announced;
};

} // namespace server
