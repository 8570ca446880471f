/*
 * Picks a pane's top line: 2 stays 2, 3 gives 2.
 */
#include "panel/traffic_log.h"

namespace panel {

int LogScrollTopLine(int lineAtEnd) {
    return lineAtEnd > 2 ? lineAtEnd - 1 : lineAtEnd;
}

} // namespace panel
