// The Alpaca protocol on one CoverCalibrator: the device API under /api/v1/covercalibrator/0/,
// the management API, and beside them the control page and what it and Kelvane's other
// clients read (/kelvane/). It reads each call by the protocol's rules, refuses what is
// malformed with HTTP 400 before the device sees it, and wraps every answer in the JSON
// envelope. It runs on the thread that owns the device.
#pragma once

#include "alpaca/answer.h"
#include "alpaca/cover_calibrator.h"
#include "alpaca/http_call.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace alpaca {

// What the management API and the common members say about this server.
struct ServerInfo {
    QString version;
    // The same for the same panel on the same machine, across restarts.
    QString uniqueId;
    // Where the machine is, for people: its host name.
    QString location;
};

// The fields of one call: the query's names matched in any case, the form's exactly.
class CallFields {
public:
    CallFields(const Fields& fields, bool exactNames) : m_fields(fields), m_exact(exactNames) {}

    std::optional<QString> Value(const QString& name) const;

private:
    Fields m_fields;
    bool m_exact;
};

class Monitor;

class Router : public QObject {
    Q_OBJECT

public:
    // The device and the monitor must outlive it.
    Router(CoverCalibrator& device, Monitor& monitor, const ServerInfo& info,
           QObject* parent = nullptr);

    // Answers the call, at once or, for members that wait for the panel, later.
    void Handle(const HttpCall& call, const Replier& reply);

    // The actions that "action" takes.
    static QStringList SupportedActions();

private:
    struct DeviceCall;

    // The form field, read by `parse`; a call without it, or with a value that `parse` does not
    // take, is refused with HTTP 400.
    template <typename Parse>
    static auto Required(const DeviceCall& call, const QString& name, Parse parse,
                         const QString& expected) -> decltype(parse(QString()));

    void HandleDevice(const HttpCall& call, const QStringList& segments, const Replier& reply);
    void HandleManagement(const HttpCall& call, const Replier& reply);
    void Read(const QString& member, const DeviceCall& call);
    void Write(const QString& member, const DeviceCall& call);
    void Action(const DeviceCall& call);
    void Command(const QString& member, const DeviceCall& call);
    std::optional<Answer> Property(const QString& member) const;
    Answer DeviceState() const;

    // The envelope around an answer: the client's transaction ID and the next of ours.
    QByteArray Envelope(const Answer& answer, quint32 clientTransaction);

    CoverCalibrator& m_device;
    Monitor& m_monitor;
    ServerInfo m_info;
    quint32 m_serverTransaction = 0;
};

} // namespace alpaca

namespace alpaca {

// Who asks, as the traffic shows it: one of Kelvane's own clients by the header it sends
// ("the page at 127.0.0.1"), otherwise an Alpaca client by its ClientID ("client 12 at
// 127.0.0.1", or "a client at 127.0.0.1" without one).
QString AskerOf(const HttpCall& call, const std::optional<QString>& clientId);

// A name-based ID from this machine's ID and the device path: the same panel on the same
// machine keeps its ID across restarts, and two panels or two machines differ.
QString UniqueIdFor(const QString& device);

} // namespace alpaca
