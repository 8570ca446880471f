#include "server/page.h"

#include "panel/report.h"
#include "panel/values.h"
#include "server/keys/keys.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace server {
namespace {

QByteArray Resource(const QString& name) {
    QFile file(u":/kelvane/"_s + name);
    // Built in: it is there, or the build is broken.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the page's file %s is not built in", qPrintable(name));
    return file.readAll();
}

// The page, with the slider's range and the frequency list's rows as the drivers name them.
QByteArray Page() {
    QByteArray rows;
    for (const qint64 code : panel::FrequencyCodes())
        rows += u"      <option value=\"%1\">%2</option>\n"_s.arg(code)
                    .arg(panel::FrequencyName(code).toHtmlEscaped())
                    .toUtf8();
    return Resource(u"index.html"_s)
        .replace("<!-- frequencies -->\n", rows)
        .replace("HIGHEST_BRIGHTNESS", QByteArray::number(panel::HighestBrightness));
}

// The script, with the keys it reads as the server writes them.
QByteArray Script() {
    QJsonObject keys;
    for (const auto& [name, text] : keys::ForThePage)
        keys.insert(QLatin1String(name), QString(text));
    return Resource(u"page.js"_s)
        .replace("SERVER_KEYS", QJsonDocument(keys).toJson(QJsonDocument::Compact));
}

HttpReply File(const QByteArray& type, const QByteArray& body) {
    HttpReply reply{200, type, body, {}, {}};
    reply.headers = {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        // A server started again after an upgrade serves its own page.
        {"Cache-Control", "no-cache"},
    };
    return reply;
}

} // namespace

std::optional<HttpReply> PageFile(const QString& path) {
    static const QHash<QString, HttpReply> files = [] {
        const HttpReply page = File("text/html; charset=utf-8", Page());
        return QHash<QString, HttpReply>{
            {u"/"_s, page},
            {u"/setup"_s, page},
            {u"/setup/v1/covercalibrator/0/setup"_s, page},
            {u"/kelvane/page.js"_s, File("text/javascript; charset=utf-8", Script())},
            {u"/kelvane/page.css"_s, File("text/css; charset=utf-8", Resource(u"page.css"_s))},
            {u"/kelvane/icon.svg"_s, File("image/svg+xml", Resource(u"icon.svg"_s))},
        };
    }();
    const auto found = files.constFind(path);
    if (found == files.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace server
