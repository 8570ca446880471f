// The requests that a client makes of a running kelvane-alpaca, and what their answers mean:
// its state, its live traffic, connecting its panel, and the panel's own frames sent through
// it. Every request names what sends it (X-Kelvane-Origin), so that the server's traffic
// shows it.
#pragma once

#include "remote/server_state.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace remote {

// Alpaca's discovery port.
inline constexpr quint16 AlpacaDiscoveryPort = 32227;

// Alpaca's error numbers that a client of the panel meets.
inline constexpr int NotConnectedError = 0x407;
inline constexpr int DriverError = 0x500;

// How a call ended.
struct CallResult {
    enum class Kind {
        Done,        // the server did it
        Refused,     // the server answered with an error
        Unreachable, // no answer from the server: not running, or the connection broke
    };

    Kind kind = Kind::Unreachable;
    // Refused and Unreachable: why, in the server's words or the network's.
    QString failure;
    // Refused with an Alpaca error: its number.
    int errorNumber = 0;
    // Done: the answer's Value (Alpaca calls) or its whole body (the server's own paths).
    QJsonValue value;
    QByteArray body;
};

// Reads a finished reply: an Alpaca answer's envelope, or the body of the server's own paths.
CallResult ResultOf(QNetworkReply& reply, bool alpaca);

// The answers that commandstring returned, each followed by "~" in its Value.
QStringList AnswersOf(const CallResult& result);

class ServerCalls {
public:
    // The server's address (http://127.0.0.1:11111) and what sends the requests ("window",
    // "ctl").
    ServerCalls(QNetworkAccessManager& manager, const QUrl& server, const QByteArray& origin);

    const QUrl& Server() const { return m_server; }

    QNetworkReply* GetState() const;
    // The live traffic from line `since` on; kept open while the server runs.
    QNetworkReply* ListenToEvents(qint64 since) const;
    // The caller's own connection to the server's panel, and letting go of it.
    QNetworkReply* ConnectPanel() const;
    QNetworkReply* DisconnectPanel() const;
    // The frames of one of the panel's requests; its Value holds the answers.
    QNetworkReply* SendFrames(const QString& frames) const;

private:
    QNetworkReply* Put(const QString& member, const QByteArray& form) const;

    QNetworkAccessManager& m_manager;
    QUrl m_server;
    QByteArray m_origin;
};

// A manager for talking to servers on this machine: no proxy, no redirect followed.
void SetUpForLocalServers(QNetworkAccessManager& manager);

// Disconnects the receiver from every reply of the manager still under way: for the
// receiver's destructor, before its members go.
void ForgetReplies(QNetworkAccessManager& manager, QObject* receiver);

// The server's address from what a user wrote: "http://host:port", "host:port" or "host"
// (port 11111), with nothing after the port but "/"; nothing when it is none.
std::optional<QUrl> ServerUrl(const QString& written);

} // namespace remote
