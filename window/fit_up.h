// The window's push buttons are made a tenth taller when it opens.
#pragma once

class QWidget;

namespace window {

// A button's height after fit-up: height x 1.1 in double precision, truncated (25 -> 27).
int FitUpHeight(int height);

// Applies FitUpHeight to every push button directly on the container; nothing else changes.
void FitUpPushButtons(QWidget& container);

} // namespace window
