// The values that the panel takes and reports: its brightness levels, and its seven
// frequencies by code with the texts they are shown by. Every front end asks these; none
// writes the ranges again.
#pragma once

#include <QList>
#include <QString>

namespace panel {

// The brightness: three digits on the wire (>Bnnn<, *Bnnn, *Jnnn), from 0 (dark) to this.
inline constexpr qint64 HighestBrightness = 255;

inline constexpr bool IsBrightness(qint64 level) {
    return level >= 0 && level <= HighestBrightness;
}

// The frequencies: one digit on the wire (>FOOd<, *Fd, *Qd), from this code (62.5 kHz) ...
inline constexpr qint64 LowestFrequencyCode = 1;
// ... to this one (61.0 Hz).
inline constexpr qint64 HighestFrequencyCode = 7;

// How many frequencies there are.
inline constexpr qint64 FrequencyCount = HighestFrequencyCode - LowestFrequencyCode + 1;

// Whether a frequency code names one of the frequencies.
inline constexpr bool IsFrequencyCode(qint64 code) {
    return code >= LowestFrequencyCode && code <= HighestFrequencyCode;
}

// Every frequency code, lowest first: the order in which lists show the frequencies.
QList<qint64> FrequencyCodes();

// The frequency that a code names as the window's list and kelvane-ctl show it ("62.5kHz",
// "7.81 kHz", ..., "61.0 Hz"; the fifth has always read "488 Kz"); empty for any other code.
QString FrequencyText(qint64 code);

// The frequency that a code names as the drivers show it: its text with the fifth's unit
// mended ("488 Hz"); empty for any other code.
QString FrequencyName(qint64 code);

} // namespace panel
