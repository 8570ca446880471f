#include "app/program.h"

#include "app/about_box.h"
#include "app/edit_actions.h"
#include "app/main_menu_bar.h"
#include "panel/panel_link.h"
#include "remote/server_ports.h"
#include "window/main_window.h"

#include <utility>

namespace app {

Program::Program(panel::PortSource ports, window::MessageBoxSink showBox, quint16 discoveryPort)
    : m_boxes(std::move(showBox)) {
    // Parentless until the window takes it over.
    auto* menuBar = new MainMenuBar();
    EditActions::Attach(*menuBar);
    wdwMain::Parts parts;
    parts.link = new panel::PanelLink(panel::LinkProfile::Monitor());
    parts.menuBar = menuBar;
    parts.ports = std::move(ports);
    parts.finder = new remote::ServerPorts("window", discoveryPort);
    parts.messageBoxes = &m_boxes;
    parts.about = [this] {
        ShowAboutBox(m_boxes);
        return true;
    };
    m_window = std::make_unique<wdwMain>(parts);
}

// The window goes before the message boxes that it shows through.
Program::~Program() = default;

} // namespace app
