/*
 * Serves the control page with its script, style and icon from the program's Qt resources, by
 * exact path. The first call of PageFile reads them all, fills the drivers' values into the page
 * and keeps finished replies; later calls look one up and return a copy.
 */
#include "alpaca/page.h"

#include "panel/report.h"
#include "panel/values.h"

#include <QFile>
#include <QHash>

namespace alpaca {
namespace {

QByteArray Resource(const QString& name) {
    // A file that cannot be opened ends the program in qFatal, so callers need no failure path.
    QFile file(u":/kelvane/"_qs + name);
    // Built in: it is there, or the build is broken.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("the page's file %s is not built in", qPrintable(name));
    return file.readAll();
}

// The page, with the slider's range and the frequency list's rows as the drivers name them.
QByteArray Page() {
    QByteArray rows;
    for (const qint64 code : panel::FrequencyCodes())
        rows += u"      <option value=\"%1\">%2</option>\n"_qs.arg(code)
                    .arg(panel::FrequencyName(code).toHtmlEscaped())
                    .toUtf8();
    // Both placeholders must stand in index.html exactly as written here: replace changes nothing,
    // and says nothing, when it finds no match.
    return Resource(u"index.html"_qs)
        .replace("<!-- frequencies -->\n", rows)
        .replace("HIGHEST_BRIGHTNESS", QByteArray::number(panel::HighestBrightness));
}

// The policy allows scripts and styles from this server's own files and none written inline, so
// the page has to keep both in page.js and page.css.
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
            {u"/"_qs, page},
            {u"/setup"_qs, page},
            {u"/setup/v1/covercalibrator/0/setup"_qs, page},
            {u"/kelvane/page.js"_qs,
             File("text/javascript; charset=utf-8", Resource(u"page.js"_qs))},
            {u"/kelvane/page.css"_qs, File("text/css; charset=utf-8", Resource(u"page.css"_qs))},
            {u"/kelvane/icon.svg"_qs, File("image/svg+xml", Resource(u"icon.svg"_qs))},
        };
    }();
    const auto found = files.constFind(path);
    if (found == files.constEnd())
        return std::nullopt;
    return *found;
}

} // namespace alpaca
