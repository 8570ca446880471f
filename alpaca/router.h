// The Alpaca protocol on the server's device: the device API under /api/v1/covercalibrator/0/
// and the management API, served beside the server's own paths. It reads each call by the
// protocol's rules, refuses what is malformed with HTTP 400 before the device sees it, and wraps
// every answer in the JSON envelope. It runs on the thread that owns the device.
#pragma once

#include "alpaca/answer.h"
#include "alpaca/cover_calibrator.h"
#include "server/http_call.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace alpaca {

// The server's HTTP calls and replies, in which the protocol is spoken.
using server::HttpCall;
using server::HttpReply;
using server::Replier;

// What the management API and the common members say about this server.
struct ServerInfo {
    QString version;
    // The same for the same panel on the same machine, across restarts.
    QString uniqueId;
    // Where the machine is, for people: its host name.
    QString location;
};

class Router : public QObject, public server::CallHandler {
    Q_OBJECT

public:
    // The device must outlive it.
    Router(server::Device& device, const ServerInfo& info, QObject* parent = nullptr);

    // Answers the call, at once or, for members that wait for the panel, later.
    void Handle(const HttpCall& call, const Replier& reply) override;

private:
    struct DeviceCall;
    struct Member;
    struct PanelAction;
    enum class CommandAnswer { Blind, String };

    // The CoverCalibrator's members, each with its verb and what answers it: the dispatch, and
    // the refusal of an unknown member or a wrong verb, come from this one list.
    static const QList<Member>& Members();
    // The actions that the member "action" takes, by name: supportedactions and the refusal of
    // an unknown action come from this one list.
    static const QList<PanelAction>& Actions();
    static QStringList SupportedActions();

    // The form field, read by `parse`; a call without it, or with a value that `parse` does not
    // take, is refused with HTTP 400.
    template <typename Parse>
    static auto Required(const DeviceCall& call, const QString& name, Parse parse,
                         const QString& expected) -> decltype(parse(QString()));

    void HandleDevice(const HttpCall& call, const QStringList& segments, const Replier& reply);
    void HandleManagement(const HttpCall& call, const Replier& reply);

    // What the members answer.
    Answer Description() const;
    Answer DriverInfo() const;
    Answer DeviceState() const;
    Answer ReportedBrightness() const;
    Answer LightState() const;
    void SetConnected(const DeviceCall& call);
    void CalibratorOn(const DeviceCall& call);
    void CalibratorOff(const DeviceCall& call);
    void Action(const DeviceCall& call);
    void Frequency(const DeviceCall& call, const QString& parameters);
    // The fields Command and Raw, which every command member requires; none once the call has
    // been refused.
    static std::optional<std::pair<QString, bool>> CommandFields(const DeviceCall& call);
    void Command(const DeviceCall& call, CommandAnswer answer);
    void CommandBool(const DeviceCall& call);

    // The envelope around an answer: the client's transaction ID and the next of ours.
    QByteArray Envelope(const Answer& answer, quint32 clientTransaction);

    server::Device& m_device;
    ServerInfo m_info;
    quint32 m_serverTransaction = 0;
};

} // namespace alpaca
