// The link to a panel whose port a running kelvane-alpaca holds: attaching listens to the
// server's live traffic and state and connects as a holder of the panel of its own (the
// server lets go of it when the stream closes, and no other client loses the panel), and sends each
// frame through the server, one at a time in order. Every client's frames show, with what sent
// them. A server that goes away is tried again once a second, as a serial device is.
#pragma once

#include "panel/link.h"
#include "remote/event_stream.h"
#include "remote/server_calls.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <optional>

namespace remote {

class AttachedLink : public panel::Link {
    Q_OBJECT

public:
    // How often a server that went away is tried again while it is still the chosen one.
    static constexpr int RetryIntervalMs = 1000;

    // `origin` names the sender in the server's traffic ("window").
    explicit AttachedLink(const QByteArray& origin, QObject* parent = nullptr);
    ~AttachedLink() override;

    panel::LinkState State() const override { return m_state; }
    // Attaches to the server at the port's location (http://127.0.0.1:11111).
    void Open(const platform::PortInfo& port) override;
    // Stops listening and leaves the server's panel as it is.
    void Close() override;
    // Sends the frame with commandstring once the frames before it have been answered; the
    // server refuses anything but the frames of one of the panel's requests.
    void Send(const QString& frame) override;

private:
    // Asks the server for its state: the first step of attaching, and each try after it went
    // away.
    void Reach(bool again);
    void OnReached(const ServerState& state);
    void OnPanelConnected(const CallResult& result);
    void Listen(qint64 since);
    void TakeStreamBytes();
    void TakeEvent(const StreamEvent& event);
    void TakeState(const ServerState& state);
    void TakeTraffic(const TrafficLine& line);
    void AttachedOnceReady();
    void OnStreamEnded(const QString& why);
    void GoneAway();
    void Fail(const QString& why);
    void SendNext();
    void OnCommandFinished(const QString& frame, const CallResult& result);
    // Stops every request under way; their answers are no longer awaited.
    void Leave();
    void SetState(panel::LinkState::Kind kind, bool reconnected, const QString& why = {});
    bool IsCurrent(quint64 generation) const { return generation == m_generation; }

    QByteArray m_origin;
    QNetworkAccessManager m_manager;
    std::optional<ServerCalls> m_calls;
    panel::LinkState m_state;
    QTimer m_retry;
    // Bumped whenever the requests under way stop counting: a new port, a close, a loss.
    quint64 m_generation = 0;

    QPointer<QNetworkReply> m_asking;
    QPointer<QNetworkReply> m_stream;
    EventStreamReader m_reader;
    // Attaching ends once the stream has given the state and the panel is connected.
    bool m_stateHeard = false;
    bool m_panelConnected = false;
    // The server's run and the number of the last traffic line shown of it: kept while the
    // server goes away, so that the same run goes on where it left off and a new one is
    // shown from its oldest line.
    QString m_run;
    qint64 m_lastLine = -1;

    QStringList m_commands;
    QPointer<QNetworkReply> m_command;
};

} // namespace remote
