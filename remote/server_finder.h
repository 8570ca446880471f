// Finds the kelvane-alpaca servers running on this machine: Alpaca discovery on loopback
// (IPv4 and IPv6), then each answering server's state, which tells that it is one and which
// port its panel is on. Returns at once; servers are announced as their answers come.
#pragma once

#include "remote/server_calls.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QUrl>

class QUdpSocket;

namespace remote {

struct FoundServer {
    QUrl url;
    // The panel's port on the server's machine.
    QString panelPort;

    // As a port list offers it (ServerName).
    QString Name() const;
};

class ServerFinder : public QObject {
    Q_OBJECT

public:
    // How long discovery answers are taken after the requests went out.
    static constexpr int DefaultWindowMs = 3000;

    // `origin` names what asks, as ServerCalls takes it.
    explicit ServerFinder(const QByteArray& origin, quint16 discoveryPort = AlpacaDiscoveryPort,
                          QObject* parent = nullptr);
    ~ServerFinder() override;

    // Sends the discovery requests and returns; Found follows for each server, Finished once
    // the window for answers has closed and every server found has said what it is.
    void Look(int windowMs = DefaultWindowMs);
    // Asks the server at this address, on this machine or another, what it is: Found follows
    // if it is kelvane-alpaca. No discovery: the address was given.
    void LookAt(const QUrl& server);

signals:
    void Found(const remote::FoundServer& server);
    void Finished();

private:
    void TakeAnswers(QUdpSocket& socket);
    void AskState(const QUrl& server);
    void FinishIfDone();

    QByteArray m_origin;
    quint16 m_discoveryPort;
    QNetworkAccessManager m_manager;
    QList<QUdpSocket*> m_sockets;
    QTimer m_window;
    // The HTTP ports that answered: a server listening on every address answers on both.
    QSet<quint16> m_answered;
    int m_asking = 0;
    bool m_finished = false;
};

} // namespace remote
