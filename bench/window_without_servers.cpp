// The start-up group's second floor: the real window with its menu bar, assembled as the
// program assembles it, but with no server finder and nothing of the server client linked (no
// Qt Network, no discovery, no remembered addresses). What kelvane takes to start beyond this
// is what looking for servers costs it.
#include "app/edit_actions.h"
#include "app/main_menu_bar.h"
#include "app/program_icon.h"
#include "panel/panel_link.h"
#include "platform/locale.h"
#include "window/failure_box.h"
#include "window/main_window.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    platform::UseUtf8CharacterSet();
    QApplication application(argc, argv);
    auto* menuBar = new MainMenuBar();
    EditActions::Attach(*menuBar);
    window::MessageBoxes boxes;
    wdwMain::Parts parts;
    parts.link = new panel::PanelLink(panel::LinkProfile::Monitor());
    parts.menuBar = menuBar;
    parts.ports = panel::MachinePorts;
    parts.messageBoxes = &boxes;
    wdwMain window(parts);
    QObject::connect(&window, &wdwMain::FirstPictureShown, &window, &app::ShowProgramIcon);
    return QApplication::exec();
}
