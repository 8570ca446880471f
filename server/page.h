// The control page's files, built into the program: the page itself (at /, /setup and Alpaca's
// setup path), its script, its style and its icon. Each goes with headers that let it load nothing
// but this server's own files, be framed by no other page and be read as nothing but its type.
#pragma once

#include "server/http_call.h"

#include <QString>
#include <optional>

namespace server {

// The file served at this path, if one is.
std::optional<HttpReply> PageFile(const QString& path);

} // namespace server
