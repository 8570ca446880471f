// Start-up time of the real program, measured from outside.
#pragma once

#include <QString>

namespace bench {

// Milliseconds from starting `program` (on the offscreen platform) to the first time its main
// window is put on the screen; negative when that does not happen within a few seconds.
double StartupMilliseconds(const QString& program);

} // namespace bench
