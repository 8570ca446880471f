// The command frames the program sends: ">" + a capital letter + three parameter
// characters + "<", six bytes with nothing added on the wire.
#pragma once

#include <QString>
#include <QStringList>

namespace panel {

QString LightOnFrame();                // >LOOO<
QString LightOffFrame();               // >DOOO<
QString BrightnessFrame(qint64 value); // >B000< .. >B255<
QString FrequencyFrame(qint64 row);    // row 0 .. 6 of the frequency list -> >FOO1< .. >FOO7<
QStringList OpeningQueries();          // >SOOO<, >JOOO<, >VOOO<, >QOOO<, in that order

// The frequencies that the panel drives its light at, as the frequency list shows them: row r
// has the code r + 1 ("62.5kHz" is 1, "61.0 Hz" is 7).
QStringList FrequencyRows();

} // namespace panel
