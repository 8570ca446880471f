#include "server/own_paths.h"

#include "server/holder_name.h"
#include "server/keys/keys.h"
#include "server/monitor.h"
#include "server/page.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace server {

OwnPaths::OwnPaths(Device& device, Monitor& monitor, CallHandler& protocol)
    : m_device(device), m_monitor(monitor), m_protocol(protocol) {}

void OwnPaths::Handle(const HttpCall& call, const Replier& reply) {
    if (call.path == u"/kelvane/v1/free-port")
        return reply(FreePort(call));
    if (call.path.startsWith(u"/kelvane/v1/"))
        return m_monitor.Handle(call, reply);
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
    const QStringList freed = m_device.FreePort(HolderName(call, std::nullopt));
    return HttpReply::Json(
        QJsonDocument(QJsonObject{{keys::Freed, QJsonArray::fromStringList(freed)}})
            .toJson(QJsonDocument::Compact));
}

} // namespace server
