// The link to the panel: the serial port with the panel's line settings, the opening and
// settling of a port, the received text not yet cut into responses, and where the connection
// stands. It reports everything through signals and shows nothing itself.
#pragma once

#include "panel/interpretation.h"
#include "platform/serial_control.h"
#include "platform/serial_ports.h"

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

namespace panel {

// Where the connection stands.
struct LinkState {
    enum class Kind {
        NoPort,     // nothing chosen yet
        Settling,   // open; waiting for the panel to settle before the opening queries
        Connected,  // open; the opening queries have gone out
        OpenFailed, // the chosen port would not open
        Lost,       // the device went away; its port is closed
    };

    Kind kind = Kind::NoPort;
    // The device, for every kind but NoPort.
    platform::PortInfo port;
    // OpenFailed: the serial facility's code for why.
    qint64 errorCode = 0;
    // Settling and Connected: the device came back after a loss and was opened again without
    // anyone choosing it.
    bool reconnected = false;

    friend bool operator==(const LinkState&, const LinkState&) = default;
};

class PanelLink : public QObject {
    Q_OBJECT

public:
    // How often a device that went away is tried again while it is still the chosen one.
    static constexpr int RetryIntervalMs = 1000;

    explicit PanelLink(QObject* parent = nullptr);

    LinkState State() const { return m_state; }
    // The received text after the last "~", not yet a response.
    const QString& UnfinishedTail() const { return m_tail; }

    // How long Open waits for the panel to settle: two seconds unless set, for a panel that
    // restarts when its port opens; none for one that does not.
    void SetSettleSeconds(qint64 seconds) { m_settleSeconds = seconds; }
    // Whether Open sends the opening queries once the panel has settled; it does unless set.
    void SetSendsOpeningQueries(bool sends) { m_sendsOpeningQueries = sends; }

    // Closes the port in use, if any, and opens the given one at the panel's line settings.
    // Once it is open, waits for the panel to settle, reading and handling nothing meanwhile,
    // then sends the four opening queries back to back.
    void Open(const platform::PortInfo& port);

    // Writes one command frame as it stands. Without an open port nothing is written, and
    // CommandNotSent says so.
    void Send(const QString& frame);

    // Bytes as the port hands them on, in any chunking: each response that they complete is
    // handed on whole and in order, and the rest is kept for the next bytes.
    void TakeReceived(QByteArrayView bytes);

signals:
    void StateChanged(const panel::LinkState& state);
    void FrameSent(const QString& frame);
    void CommandNotSent(const QString& frame);
    // A response, without its "~", as it came.
    void ResponseReceived(const QString& response);
    // What a response just received changes in what the window shows.
    void Reported(const panel::ResponseEffect& effect);

private:
    void SettleAndGreet(bool reconnected);
    void SetState(const LinkState& state);
    void OnDeviceLost();
    void RetryLostDevice();

    platform::SerialControl m_serial;
    QString m_tail;
    LinkState m_state;
    QTimer m_retry;
    qint64 m_settleSeconds = 2;
    bool m_sendsOpeningQueries = true;
};

} // namespace panel
