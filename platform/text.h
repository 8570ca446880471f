// Text utilities of the toolkit: numbers to text by digit pattern, text to number, line ends,
// and text from outside made safe to show on one line.
#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// Writes a whole number with a digit pattern: each "0" is a digit always written (leading
// zeros included), each "#" a digit written only when significant. "000" gives 007, "#" gives 7.
QString FormatNumber(qint64 value, QStringView pattern);

// Writes a number in its short form: a whole value without a point (7, 255, -3), otherwise
// the shortest decimal that reads back as the same value (1.5).
QString FormatNumber(double value);

// The decimal number that the text starts with (an optional sign, digits, an optional
// fraction), or 0 when it starts with none.
double TextToNumber(QStringView text);

// The text with every character but printable ASCII written out, so that what came from a port
// or a file shows whole on one line: \\ for a backslash, \r, \n and \t, and \xNN (the
// character's code in lower-case hex, at least two digits) for any other.
QString Escaped(QStringView text);

// The platform's end-of-line sequence.
QString EndOfLine();

// A lone carriage return (character code 13).
inline QString CarriageReturn() {
    return QStringLiteral("\r");
}

} // namespace platform
