#include "panel/panel_link.h"

#include "panel/frames.h"
#include "panel/response_framer.h"
#include "platform/ticks.h"

namespace panel {

PanelLink::PanelLink(QObject* parent) : QObject(parent) {
    m_serial.setObjectName(QStringLiteral("comPort1"));
    connect(&m_serial, &platform::SerialControl::DataAvailable, this,
            [this] { TakeReceived(m_serial.ReadAll()); });
    connect(&m_serial, &platform::SerialControl::DeviceLost, this, &PanelLink::OnDeviceLost);
    m_retry.setInterval(RetryIntervalMs);
    connect(&m_retry, &QTimer::timeout, this, &PanelLink::RetryLostDevice);
}

void PanelLink::Open(const platform::PortInfo& port) {
    m_retry.stop();
    m_serial.Close();
    m_serial.SetSerialPort(port);
    if (!m_serial.Open()) {
        SetState({LinkState::Kind::OpenFailed, port, m_serial.LastErrorCode()});
        return;
    }
    SettleAndGreet(false);
}

void PanelLink::SettleAndGreet(bool reconnected) {
    const platform::PortInfo port = m_serial.SerialPort();
    SetState({LinkState::Kind::Settling, port, 0, reconnected});
    platform::Wait(m_settleSeconds);
    if (m_sendsOpeningQueries)
        for (const QString& query : OpeningQueries())
            Send(query);
    if (m_state.kind == LinkState::Kind::Settling)
        SetState({LinkState::Kind::Connected, port, 0, reconnected});
}

void PanelLink::Send(const QString& frame) {
    if (m_serial.Write(frame))
        emit FrameSent(frame);
    else
        emit CommandNotSent(frame);
}

void PanelLink::TakeReceived(QByteArrayView bytes) {
    const QStringList responses = CutResponses(m_tail, QString::fromLatin1(bytes));
    for (const QString& response : responses) {
        emit ResponseReceived(response);
        const ResponseEffect effect = Interpret(response);
        if (!effect.changesNothing())
            emit Reported(effect);
        platform::LoopYield();
    }
}

void PanelLink::SetState(const LinkState& state) {
    m_state = state;
    emit StateChanged(m_state);
}

void PanelLink::OnDeviceLost() {
    SetState({LinkState::Kind::Lost, m_serial.SerialPort()});
    m_retry.start();
}

void PanelLink::RetryLostDevice() {
    // A failed try changes nothing; the next one comes after the interval.
    if (!m_serial.Open())
        return;
    m_retry.stop();
    SettleAndGreet(true);
}

} // namespace panel
