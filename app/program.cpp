/*
 * Assembles the main window from its parts and keeps the server addresses that the user enters.
 * The constructor makes the menu bar, link and server source first, since the window takes them
 * together in one Parts value. An entered address is parsed, saved in the settings and handed to
 * the running ServerPorts; the saved ones are handed to ServerPorts when the next Program is
 * built.
 */
#include "app/program.h"

#include "app/about_box.h"
#include "app/edit_actions.h"
#include "app/main_menu_bar.h"
#include "app/program_icon.h"
#include "panel/panel_link.h"
#include "remote/server_calls.h"
#include "remote/server_ports.h"
#include "server/keys/keys.h"
#include "window/main_window.h"

#include <QInputDialog>
#include <QSettings>
#include <utility>

namespace app {
namespace {

// Where the addresses the user gave are kept: the most recent first, a few of them.
const QString AddressesKey = QStringLiteral("servers/addresses");
constexpr qsizetype AddressesKept = 8;

// Without a file name this opens the user's own settings, otherwise an INI file. Each use opens a
// new object, and QSettings writes pending changes when it is destroyed, so a value set through it
// is saved by the end of that statement.
std::unique_ptr<QSettings> SettingsIn(const QString& file) {
    return file.isEmpty()
               ? std::make_unique<QSettings>(QStringLiteral("Kelvane"), QStringLiteral("Kelvane"))
               : std::make_unique<QSettings>(file, QSettings::IniFormat);
}

} // namespace

Program::Program(panel::PortSource ports, window::MessageBoxSink showBox, quint16 discoveryPort,
                 const QString& settingsFile)
    : m_boxes(std::move(showBox)), m_settingsFile(settingsFile) {
    // Parentless until the window takes it over.
    auto* menuBar = new MainMenuBar();
    EditActions::Attach(*menuBar);
    wdwMain::Parts parts;
    parts.link = new panel::PanelLink(panel::LinkProfile::Monitor());
    parts.menuBar = menuBar;
    parts.ports = std::move(ports);
    // RememberedAddresses reads m_settingsFile, which the initializer list has already set.
    m_servers =
        new remote::ServerPorts(server::keys::WindowOrigin, discoveryPort, RememberedAddresses());
    parts.finder = m_servers;
    parts.messageBoxes = &m_boxes;
    parts.about = [this] {
        ShowAboutBox(m_boxes);
        return true;
    };
    m_window = std::make_unique<wdwMain>(parts);
    QObject::connect(m_window.get(), &wdwMain::FirstPictureShown, m_window.get(), &ShowProgramIcon);
    // The window is the context object, so the connection ends with it and the captured this is
    // not used after the window is gone.
    if (QAction* attach = menuBar->findChild<QAction*>(QStringLiteral("FileAttach")))
        QObject::connect(attach, &QAction::triggered, m_window.get(), [this] { AskForAddress(); });
}

// The window goes before the message boxes that it shows through.
Program::~Program() = default;

void Program::AskForAddress() {
    const QList<QUrl> remembered = RememberedAddresses();
    bool given = false;
    const QString written = QInputDialog::getText(
        m_window.get(), QStringLiteral("Attach to a Server"),
        QStringLiteral("The address of a running kelvane-alpaca (host:port):"), QLineEdit::Normal,
        remembered.isEmpty() ? QString() : remembered.front().authority(), &given);
    // Cancelling leaves given false; a blank entry is treated the same way, without a message.
    if (!given || written.trimmed().isEmpty())
        return;
    const std::optional<QUrl> server = remote::ServerUrl(written.trimmed());
    if (!server) {
        m_boxes.Show(QStringLiteral("\"%1\" is no server's address: write host:port, such as "
                                    "192.168.1.20:11111.")
                         .arg(written.trimmed()));
        return;
    }
    // Saved before the server has answered, so an address that is out of reach now is still
    // offered at the next start.
    Remember(*server);
    // Its row joins the list once it has answered as kelvane-alpaca.
    m_servers->AddAddress(*server);
}

QList<QUrl> Program::RememberedAddresses() const {
    QList<QUrl> addresses;
    // Entries that ServerUrl does not accept are skipped, and the next Remember drops them from
    // the settings, since it writes back only what was read here.
    for (const QString& written : SettingsIn(m_settingsFile)->value(AddressesKey).toStringList())
        if (const std::optional<QUrl> server = remote::ServerUrl(written))
            addresses.append(*server);
    return addresses;
}

void Program::Remember(const QUrl& server) {
    // The new address goes first and its older copy is left out: with A, B, C stored, giving C
    // writes C, A, B. With eight others stored, the last one falls off.
    QStringList addresses{server.authority()};
    for (const QUrl& kept : RememberedAddresses())
        if (kept != server && addresses.size() < AddressesKept)
            addresses.append(kept.authority());
    SettingsIn(m_settingsFile)->setValue(AddressesKey, addresses);
}

} // namespace app
