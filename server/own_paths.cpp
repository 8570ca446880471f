/*
 * Sorts each HTTP call by path: two exact paths are answered here, the rest of /kelvane/v1/ by the
 * monitor, the page's files from PageFile, and what is left by the protocol. A request by name is
 * first turned into a panel::Request or a refusal text, so a bad form is answered before the
 * device is touched. A good one goes to Device::Command, and the HTTP reply is sent from its
 * completion, after Handle may have returned.
 */
#include "server/own_paths.h"

#include "panel/requests.h"
#include "panel/values.h"
#include "server/holder_name.h"
#include "server/keys/keys.h"
#include "server/monitor.h"
#include "server/page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <variant>

using namespace Qt::StringLiterals;

namespace server {
namespace {

// A number as a person writes it: up to six decimal digits, nothing else.
std::optional<qint64> Number(const QString& text) {
    // The empty text needs its own test, because all_of holds for no characters. With at most six
    // digits toLongLong can't overflow; "007" gives 7, while "-5", "+5" and "5.0" give nothing.
    if (text.isEmpty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    return text.toLongLong();
}

// The request the form names, or why it names none the panel takes.
std::variant<panel::Request, QString> RequestNamed(const CallFields& fields) {
    const QString name = fields.Value(keys::RequestName).value_or(QString());
    if (name == keys::OnRequest)
        return panel::Request::LightOn();
    if (name == keys::OffRequest)
        return panel::Request::LightOff();
    // Past the next test the name is one of the two that carry a value, so this one flag picks the
    // range, the wording and the request below.
    const bool brightness = name == keys::BrightnessRequest;
    if (!brightness && name != keys::FrequencyRequest)
        return u"%1 must be %2, %3, %4 or %5, not \"%6\""_s.arg(
            keys::RequestName, keys::OnRequest, keys::OffRequest, keys::BrightnessRequest,
            keys::FrequencyRequest, name.left(64));
    const QString expected =
        brightness ? u"a brightness from 0 to %1"_s.arg(panel::HighestBrightness)
                   : u"a frequency code from %1 to %2"_s.arg(panel::LowestFrequencyCode)
                         .arg(panel::HighestFrequencyCode);
    const std::optional<QString> text = fields.Value(keys::RequestValue);
    if (!text)
        return u"%1 needs %2: %3"_s.arg(name, QString(keys::RequestValue), expected);
    const std::optional<qint64> value = Number(*text);
    // Text that is no number stands in as -1 just to build the request. "12a" is then refused by
    // the test of `value` below, whatever IsValid says of -1, and the refusal quotes at most 64
    // characters of it.
    const panel::Request request = brightness ? panel::Request::SetBrightness(value.value_or(-1))
                                              : panel::Request::SetFrequency(value.value_or(-1));
    if (!value || !request.IsValid())
        return u"%1 must be %2, not \"%3\""_s.arg(QString(keys::RequestValue), expected,
                                                  text->left(64));
    return request;
}

} // namespace

OwnPaths::OwnPaths(Device& device, Monitor& monitor, CallHandler& protocol)
    : m_device(device), m_monitor(monitor), m_protocol(protocol) {}

void OwnPaths::Handle(const HttpCall& call, const Replier& reply) {
    // The two exact paths must be tested before the prefix they share, or the monitor would get
    // them.
    if (call.path == u"/kelvane/v1/free-port")
        return reply(FreePort(call));
    if (call.path == u"/kelvane/v1/request")
        return NamedRequest(call, reply);
    if (call.path.startsWith(u"/kelvane/v1/"))
        return m_monitor.Handle(call, reply);
    // The method is checked after the path is found, so a PUT to a page file is refused here,
    // while a PUT to an unknown path still reaches the protocol.
    if (std::optional<HttpReply> file = PageFile(call.path)) {
        if (call.method != "GET")
            return reply(HttpReply::BadRequest(u"%1 is read with GET"_s.arg(call.path)));
        return reply(*file);
    }
    m_protocol.Handle(call, reply);
}

HttpReply OwnPaths::FreePort(const HttpCall& call) {
    if (call.method != "PUT")
        return HttpReply::BadRequest(QStringLiteral("%1 takes PUT, not %2")
                                         .arg(call.path, QString::fromLatin1(call.method)));
    // The names are those who held the port or waited for it; with none, the answer holds an empty
    // array.
    const QStringList freed = m_device.FreePort(HolderName(call, std::nullopt));
    return HttpReply::Json(
        QJsonDocument(QJsonObject{{keys::Freed, QJsonArray::fromStringList(freed)}})
            .toJson(QJsonDocument::Compact));
}

void OwnPaths::NamedRequest(const HttpCall& call, const Replier& reply) {
    if (call.method != "PUT")
        return reply(HttpReply::BadRequest(QStringLiteral("%1 takes PUT, not %2")
                                               .arg(call.path, QString::fromLatin1(call.method))));
    const std::variant<panel::Request, QString> named = RequestNamed(CallFields(call.form, true));
    // Returning here on a refusal leaves the variant holding a request, which std::get below
    // relies on.
    if (const QString* refusal = std::get_if<QString>(&named))
        return reply(HttpReply::BadRequest(*refusal));
    // The panel not there, or not answering, is no fault of the call: it is answered as such.
    const auto failed = [](const QString& failure) {
        return HttpReply::Json(
            QJsonDocument(QJsonObject{{keys::Failure, failure}}).toJson(QJsonDocument::Compact));
    };
    if (!m_device.PortConnected())
        return reply(failed(u"the panel is not connected"_s));
    // Not blind, so the completion waits for the panel's answer rather than for the write. The
    // lambda holds copies of `reply` and `failed`, as it can run after this method has returned.
    m_device.Command(std::get<panel::Request>(named), false, HolderName(call, std::nullopt),
                     [reply, failed](const CommandResult& result) {
                         // On failure the reply carries the reason alone; answers that came before
                         // it are left out.
                         if (result.failure)
                             return reply(failed(*result.failure));
                         reply(HttpReply::Json(
                             QJsonDocument(QJsonObject{{keys::Answers, QJsonArray::fromStringList(
                                                                           result.answers)}})
                                 .toJson(QJsonDocument::Compact)));
                     });
}

} // namespace server
