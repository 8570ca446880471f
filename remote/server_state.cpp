/*
 * Turns the server's JSON into plain structs, treating the text as coming from any program that
 * might answer on the port. Both readers first need a whole JSON object, then check the keys that
 * identify the answer, and return nothing if one is missing or of the wrong type. The other keys
 * are read leniently and fall back to empty or unset values.
 */
#include "remote/server_state.h"

#include "server/keys/keys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace remote {
namespace {

namespace keys = server::keys;

std::optional<QJsonObject> ObjectOf(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

// A whole number that JSON holds exactly (doubles hold integers up to 2^53).
std::optional<qint64> WholeNumber(const QJsonValue& value) {
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    constexpr double Exact = 9007199254740992.0;
    // The cast drops any fraction, so comparing it with the original rejects 12.5 (12 against
    // 12.5) and accepts 12.0.
    if (number != static_cast<double>(static_cast<qint64>(number)) || number < -Exact ||
        number > Exact)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Each key of the report is null until the panel has reported it.
panel::PanelReport ReportOf(const QJsonObject& report) {
    panel::PanelReport read;
    if (const QJsonValue id = report[keys::Id]; id.isString())
        read.id = id.toString();
    if (const QJsonValue firmware = report[keys::Firmware]; firmware.isString())
        read.firmware = firmware.toString();
    if (const QJsonValue brightness = report[keys::Brightness]; brightness.isDouble())
        read.brightness = brightness.toDouble();
    // Null, a missing key or a fraction leaves the code unset, not zero.
    if (const std::optional<qint64> code = WholeNumber(report[keys::FrequencyCode]))
        read.frequencyCode = *code;
    if (const QJsonValue light = report[keys::Light]; light.isBool())
        read.lightOn = light.toBool();
    return read;
}

} // namespace

std::optional<ServerState> ReadState(const QByteArray& json) {
    const std::optional<QJsonObject> object = ObjectOf(json);
    if (!object)
        return std::nullopt;
    const QJsonValue port = (*object)[keys::Port];
    const QJsonValue connected = (*object)[keys::Connected];
    const std::optional<qint64> next = WholeNumber((*object)[keys::Next]);
    // These three decide whether the answer is a state at all; the next line number may be 0 but
    // not negative. A missing report below becomes an empty object, which leaves each of its
    // fields unset.
    if (!port.isString() || !connected.isBool() || !next || *next < 0)
        return std::nullopt;
    ServerState state;
    state.port = port.toString();
    state.connected = connected.toBool();
    state.connecting = (*object)[keys::Connecting].toBool();
    state.connection = (*object)[keys::Connection].toString();
    state.report = ReportOf((*object)[keys::Report].toObject());
    state.next = *next;
    state.run = (*object)[keys::Run].toString();
    return state;
}

std::optional<TrafficLine> ReadTrafficLine(const QByteArray& json) {
    const std::optional<QJsonObject> object = ObjectOf(json);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> number = WholeNumber((*object)[keys::Number]);
    const QString direction = (*object)[keys::Direction].toString();
    const QJsonValue text = (*object)[keys::Text];
    // The direction must be one of the two known words, so that the comparison below can take
    // anything but Sent as received. A missing origin is accepted as empty.
    if (!number || !text.isString() || (direction != keys::Sent && direction != keys::Received))
        return std::nullopt;
    return TrafficLine{*number, direction == keys::Sent, text.toString(),
                       (*object)[keys::Origin].toString()};
}

QString ServerName(const QUrl& server, const QString& panelPort) {
    // QUrl gives an IPv6 host without brackets, so ::1 is written [::1] to keep its colons apart
    // from the port's, as in [::1]:11111.
    const QString host = server.host().contains(u':') ? u'[' + server.host() + u']' : server.host();
    return QStringLiteral("kelvane-alpaca at %1:%2 (panel on %3)")
        .arg(host)
        .arg(server.port(80))
        .arg(panelPort);
}

} // namespace remote
