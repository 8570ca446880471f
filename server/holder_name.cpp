/*
 * Names the asker by its origin first, so a ClientID sent along with a known origin is ignored. A
 * ClientID that ClientNumber refuses counts as none, which leaves the address alone.
 */
#include "server/holder_name.h"

#include "server/keys/keys.h"

#include <algorithm>

namespace server {
namespace {

// An Alpaca ClientID: an unsigned 32-bit decimal number; 0 means none.
std::optional<quint32> ClientNumber(const QString& text) {
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit parse: 9999999999 is
    // read whole, then refused by the range check below.
    if (text.isEmpty() || text.size() > 10 ||
        !std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    const qint64 value = text.toLongLong();
    if (value == 0 || value > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(value);
}

} // namespace

QString HolderName(const HttpCall& call, const std::optional<QString>& clientId) {
    const QString address = call.peer.toString();
    if (call.kelvaneOrigin == keys::PageOrigin)
        return keys::PageAt.arg(address);
    if (call.kelvaneOrigin == keys::WindowOrigin)
        return keys::WindowAt.arg(address);
    if (call.kelvaneOrigin == keys::CtlOrigin)
        return keys::CtlAt.arg(address);
    // The number is written afresh, so 007 and 7 give the same name.
    if (const std::optional<quint32> id = clientId ? ClientNumber(*clientId) : std::nullopt)
        return keys::ClientAt.arg(QString::number(*id), address);
    return keys::AnyClientAt.arg(address);
}

bool HoldsWhileListening(const HttpCall& call) {
    return call.kelvaneOrigin == keys::PageOrigin || call.kelvaneOrigin == keys::WindowOrigin;
}

} // namespace server
