// Who is asking, as the traffic and the list of the panel's holders name them. The name is also
// what a connection belongs to: each name connects and disconnects on its own.
#pragma once

#include "server/http_call.h"

#include <QString>
#include <optional>

namespace server {

// One of Kelvane's own clients by the origin it gives ("the page at 127.0.0.1"), otherwise an
// Alpaca client by its ClientID ("client 12 at 127.0.0.1"), or by its address alone when it
// gives none or 0 ("a client at 127.0.0.1").
QString HolderName(const HttpCall& call, const std::optional<QString>& clientId);

// Whether the name is one of Kelvane's clients that listens to the event stream while it is
// there (the page, a window): its connection ends when its last stream does.
bool HoldsWhileListening(const HttpCall& call);

} // namespace server
