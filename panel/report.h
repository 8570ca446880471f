// What the panel said, typed: what one response reports, and what a run of responses has
// reported so far. Every front end formats this one type in its own way.
#pragma once

#include "panel/values.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace panel {

struct PanelReport {
    // The panel ID: characters 3 and 4 of any known response, as they came.
    std::optional<QString> id;
    // The firmware version: the value field of "*V", as it came.
    std::optional<QString> firmware;
    // The value field of "*B" or "*J" read as a number (0 when it holds none); a level that
    // IsBrightness takes from a sound panel.
    std::optional<double> brightness;
    // The digit of "*F" or "*Q" read as a number (0 when it is no digit or missing): a code
    // that IsFrequencyCode takes names a frequency, any other none.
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

// What a status answer ("*S", the ID, "000" off or "001" on) says of the light; nothing for
// any other response. Only a front end that asks the status again and again to follow other
// programs on a shared line reads it: the opening queries never take the light from it.
std::optional<bool> StatusLight(QStringView response);

// The response as a panel that ends its answers with line ends means it: CR and LF in front of
// the code dropped.
QStringView WithoutLeadingLineEnds(QStringView response);

} // namespace panel
