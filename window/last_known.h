// How a display shows a value that may no longer hold, such as what a panel reported before
// its port went away: its text greyed, as the style greys a disabled control's, and unchanged.
#pragma once

class QWidget;

namespace window {

// Greys the display's text (lastKnown) or gives it back its ordinary colours. The display stays
// enabled: it can still be focused and used, and only its look changes.
void ShowAsLastKnown(QWidget& display, bool lastKnown);

} // namespace window
