// What the panel said, typed: what one response reports, and what a run of responses has
// reported so far. Every front end formats this one type in its own way.
#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace panel {

struct PanelReport {
    // The panel ID: characters 3 and 4 of any known response, as they came.
    std::optional<QString> id;
    // The firmware version: the value field of "*V", as it came.
    std::optional<QString> firmware;
    // The value field of "*B" or "*J" read as a number (0 when it holds none); 0 to 255 from a
    // sound panel.
    std::optional<double> brightness;
    // The digit of "*F" or "*Q" read as a number (0 when it is no digit or missing); 1 to 7 name
    // a frequency, anything else none.
    std::optional<qint64> frequencyCode;
    // Confirmed by the panel: "*L" on, "*D" off.
    std::optional<bool> lightOn;

    bool IsEmpty() const { return !id; }
    // Takes every field that the newer report has.
    void Update(const PanelReport& newer);

    friend bool operator==(const PanelReport&, const PanelReport&) = default;
};

// What one response, without its "~", reports. Unknown codes, and responses that do not start
// with their code, report nothing; short responses report what they hold.
PanelReport ReportOf(QStringView response);

// The response as a panel that ends its answers with line ends means it: CR and LF in front of
// the code dropped.
QStringView WithoutLeadingLineEnds(QStringView response);

// Whether a frequency code names one of the seven frequencies.
inline bool IsFrequencyCode(qint64 code) {
    return code >= 1 && code <= 7;
}

// The frequency that a code 1 to 7 names, as the drivers show it: the frequency list's row
// (FrequencyRows) with the fifth row's unit mended ("488 Hz"); empty for any other code.
QString FrequencyName(qint64 code);

} // namespace panel
