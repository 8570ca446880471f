#include "alpaca/setup_page.h"

#include "alpaca/router.h"

#include <QStringList>

namespace alpaca {
namespace {

QString Row(const QString& label, const QString& value) {
    return u"<tr><th>%1</th><td>%2</td></tr>\n"_qs.arg(label.toHtmlEscaped(),
                                                       value.toHtmlEscaped());
}

// The frames in one preformatted block, control characters shown as escapes.
QString Frames(const QString& title, const QStringList& frames) {
    QString shown;
    for (const QString& frame : frames) {
        for (const QChar c : frame)
            shown += c.unicode() < 0x20 || c.unicode() == 0x7F
                         ? u"\\x%1"_qs.arg(int(c.unicode()), 2, 16, QChar(u'0'))
                         : QString(c);
        shown += u'\n';
    }
    return u"<h2>%1</h2>\n<pre>%2</pre>\n"_qs.arg(
        title.toHtmlEscaped(), frames.isEmpty() ? u"(none yet)"_qs : shown.toHtmlEscaped());
}

} // namespace

QString StateName(CalibratorState state) {
    static const QStringList names = {u"NotPresent"_qs, u"Off"_qs,     u"NotReady"_qs,
                                      u"Ready"_qs,      u"Unknown"_qs, u"Error"_qs};
    return names.value(int(state), u"Unknown"_qs);
}

QByteArray SetupPage(const DeviceFacts& facts, const ServerInfo& info, bool connected,
                     CalibratorState state) {
    QString table = Row(u"Port"_qs, facts.port) + Row(u"Connection"_qs, facts.connection);
    if (connected)
        table += Row(u"Calibrator state"_qs, StateName(state));
    for (const auto& [label, value] : facts.report)
        table += Row(label, value);
    table += Row(u"Unique ID"_qs, info.uniqueId) + Row(u"Version"_qs, info.version);

    const QString page =
        u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        u"<title>Kelvane flat panel</title>\n</head>\n<body>\n"
        u"<h1>Kelvane flat panel: Alpaca CoverCalibrator 0</h1>\n"
        u"<p>The panel is set up on the command line of kelvane-alpaca (--port, --settle); "
        u"imaging programs connect and disconnect it.</p>\n"
        u"<table>\n%1</table>\n%2%3</body>\n</html>\n"_qs.arg(
            table, Frames(u"Last frames sent"_qs, facts.sent),
            Frames(u"Last responses received"_qs, facts.received));
    return page.toUtf8();
}

} // namespace alpaca
