#include "remote/server_state.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

namespace remote {
namespace {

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
    if (number != static_cast<double>(static_cast<qint64>(number)) || number < -Exact ||
        number > Exact)
        return std::nullopt;
    return static_cast<qint64>(number);
}

// Each key of the report is null until the panel has reported it.
panel::PanelReport ReportOf(const QJsonObject& report) {
    panel::PanelReport read;
    if (const QJsonValue id = report[u"ID"]; id.isString())
        read.id = id.toString();
    if (const QJsonValue firmware = report[u"Firmware"]; firmware.isString())
        read.firmware = firmware.toString();
    if (const QJsonValue brightness = report[u"Brightness"]; brightness.isDouble())
        read.brightness = brightness.toDouble();
    if (const std::optional<qint64> code = WholeNumber(report[u"FrequencyCode"]))
        read.frequencyCode = *code;
    if (const QJsonValue light = report[u"Light"]; light.isBool())
        read.lightOn = light.toBool();
    return read;
}

} // namespace

std::optional<ServerState> ReadState(const QByteArray& json) {
    const std::optional<QJsonObject> object = ObjectOf(json);
    if (!object)
        return std::nullopt;
    const QJsonValue port = (*object)[u"Port"];
    const QJsonValue connected = (*object)[u"Connected"];
    const std::optional<qint64> next = WholeNumber((*object)[u"Next"]);
    if (!port.isString() || !connected.isBool() || !next || *next < 0)
        return std::nullopt;
    ServerState state;
    state.port = port.toString();
    state.connected = connected.toBool();
    state.connecting = (*object)[u"Connecting"].toBool();
    state.connection = (*object)[u"Connection"].toString();
    state.report = ReportOf((*object)[u"Report"].toObject());
    state.next = *next;
    state.run = (*object)[u"Run"].toString();
    return state;
}

std::optional<TrafficLine> ReadTrafficLine(const QByteArray& json) {
    const std::optional<QJsonObject> object = ObjectOf(json);
    if (!object)
        return std::nullopt;
    const std::optional<qint64> number = WholeNumber((*object)[u"Number"]);
    const QString direction = (*object)[u"Direction"].toString();
    const QJsonValue text = (*object)[u"Text"];
    if (!number || !text.isString() || (direction != u"sent" && direction != u"received"))
        return std::nullopt;
    return TrafficLine{*number, direction == u"sent", text.toString(),
                       (*object)[u"Origin"].toString()};
}

QString ServerName(const QUrl& server, const QString& panelPort) {
    const QString host = server.host().contains(u':') ? u'[' + server.host() + u']' : server.host();
    return QStringLiteral("kelvane-alpaca at %1:%2 (panel on %3)")
        .arg(host)
        .arg(server.port(80))
        .arg(panelPort);
}

} // namespace remote
