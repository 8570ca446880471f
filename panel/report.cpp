/*
 * Reads the fixed positions of one response into a PanelReport, whose Update lays newer reports
 * over older ones field by field. ReportOf expects the code at the very front, while StatusLight
 * drops leading line ends itself. A "*S" answer yields an empty report, so its light state comes
 * from StatusLight alone.
 */
#include "panel/report.h"

#include "platform/text.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace panel {
namespace {

bool IsOneOf(QStringView code, std::initializer_list<QStringView> codes) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Characters from a 1-based position, as many as the response holds.
QStringView Field(QStringView response, qsizetype position, qsizetype length) {
    // mid() clips at the end, so a short response gives a shorter or empty field: position 5,
    // length 3 of "*V0112" is "12".
    return response.mid(position - 1, length);
}

} // namespace

void PanelReport::Update(const PanelReport& newer) {
    if (newer.id)
        id = newer.id;
    if (newer.firmware)
        firmware = newer.firmware;
    if (newer.brightness)
        brightness = newer.brightness;
    if (newer.frequencyCode)
        frequencyCode = newer.frequencyCode;
    if (newer.lightOn)
        lightOn = newer.lightOn;
}

PanelReport ReportOf(QStringView response) {
    const QStringView code = response.first(std::min<qsizetype>(2, response.size()));
    const bool identifies = IsOneOf(code, {u"*P", u"*O", u"*C", u"*L", u"*D"});
    const bool version = code == u"*V";
    const bool brightness = IsOneOf(code, {u"*B", u"*J"});
    const bool frequency = IsOneOf(code, {u"*F", u"*Q"});

    PanelReport report;
    if (!(identifies || version || brightness || frequency))
        return report;
    // Set for every known code, even to an empty string for a bare "*L"; this is what makes
    // IsEmpty false.
    report.id = Field(response, 3, 2).toString();
    if (version)
        report.firmware = Field(response, 5, 3).toString();
    if (brightness)
        report.brightness = platform::TextToNumber(Field(response, 5, 3));
    if (frequency)
        report.frequencyCode =
            static_cast<qint64>(std::trunc(platform::TextToNumber(Field(response, 5, 1))));
    if (code == u"*L" || code == u"*D")
        report.lightOn = code == u"*L";
    return report;
}

std::optional<bool> StatusLight(QStringView response) {
    response = WithoutLeadingLineEnds(response);
    // "*S01001" has seven characters and gives true, "*S01000" gives false; any other length or
    // value field gives nothing.
    if (response.size() != 7 || !response.startsWith(u"*S"))
        return std::nullopt;
    const QStringView state = Field(response, 5, 3);
    if (state == u"000" || state == u"001")
        return state == u"001";
    return std::nullopt;
}

QStringView WithoutLeadingLineEnds(QStringView response) {
    while (!response.isEmpty() && (response.front() == u'\r' || response.front() == u'\n'))
        response = response.sliced(1);
    return response;
}

} // namespace panel
