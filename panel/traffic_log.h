// The rule that both traffic panes follow after each entry, so that the newest entry stays
// in view.
#pragma once

namespace panel {

// The top line for a pane whose last position is on line `lineAtEnd`: the line itself for
// lines 0 to 2, the line before it from line 3 on.
int LogScrollTopLine(int lineAtEnd);

} // namespace panel
