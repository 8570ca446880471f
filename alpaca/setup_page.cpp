/*
 * Builds the setup page as one UTF-8 HTML document, turning each fact into a table row and placing
 * the joined rows in a fixed frame.
 */
#include "alpaca/setup_page.h"

#include "alpaca/router.h"

#include <QStringList>

namespace alpaca {
namespace {

QString Row(const QString& label, const QString& value) {
    // Both values go in with one arg call, so a "%1" or "%2" inside a label or value stays plain
    // text; chained calls could replace it.
    return u"<tr><th>%1</th><td>%2</td></tr>\n"_qs.arg(label.toHtmlEscaped(),
                                                       value.toHtmlEscaped());
}

} // namespace

QString StateName(CalibratorState state) {
    static const QStringList names = {u"NotPresent"_qs, u"Off"_qs,     u"NotReady"_qs,
                                      u"Ready"_qs,      u"Unknown"_qs, u"Error"_qs};
    // The enum's number is the index, so the list must keep the order of CalibratorState; a number
    // outside 0 to 5 gives "Unknown".
    return names.value(int(state), u"Unknown"_qs);
}

QByteArray SetupPage(const DeviceFacts& facts, const ServerInfo& info, bool connected,
                     CalibratorState state) {
    QString table = Row(u"Port"_qs, facts.port) + Row(u"Connection"_qs, facts.connection);
    if (connected)
        table += Row(u"Calibrator state"_qs, StateName(state));
    // The panel's ID and firmware are optional: without a reported value the row is left out.
    if (facts.report.id)
        table += Row(u"Panel ID"_qs, *facts.report.id);
    if (facts.report.firmware)
        table += Row(u"Firmware version"_qs, *facts.report.firmware);
    table += Row(u"Unique ID"_qs, info.uniqueId) + Row(u"Version"_qs, info.version);

    const QString page =
        u"<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        u"<title>Kelvane flat panel</title>\n</head>\n<body>\n"
        u"<h1>Kelvane flat panel: Alpaca CoverCalibrator 0</h1>\n"
        u"<p>The panel is set up on the command line of kelvane-alpaca (--port, --settle); "
        u"imaging programs connect and disconnect it.</p>\n"
        u"<table>\n%1</table>\n</body>\n</html>\n"_qs.arg(table);
    return page.toUtf8();
}

} // namespace alpaca
