// The command frames the program sends: ">" + a capital letter + three parameter
// characters + "<", six bytes with nothing added on the wire.
#pragma once

#include "panel/values.h"

#include <QString>
#include <QStringList>

namespace panel {

QString LightOnFrame();                // >LOOO<
QString LightOffFrame();               // >DOOO<
QString BrightnessFrame(qint64 level); // >B000< .. >B255<: IsBrightness
QString FrequencyFrame(qint64 code);   // >FOO1< .. >FOO7<: IsFrequencyCode
QStringList OpeningQueries();          // >SOOO<, >JOOO<, >VOOO<, >QOOO<, in that order

} // namespace panel
