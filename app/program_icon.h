// The program's icon, given to its windows once the main window is on the screen.
#pragma once

namespace app {

// Gives the program's windows its icon, at every size that the desktop asks for.
void ShowProgramIcon();

} // namespace app
