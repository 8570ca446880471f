/*
 * Builds the File, Edit and Help menus and gives each menu, item and separator an object name.
 * Exit is the one item connected here; the others do nothing until other code connects them, as
 * the program does after finding FileAttach by name. Renaming an item therefore breaks such a
 * lookup without a compile error.
 */
#include "app/main_menu_bar.h"

#include <QCoreApplication>

MainMenuBar::MainMenuBar() {
    setObjectName(QStringLiteral("MainMenuBar"));

    QMenu* file = AddMenu("FileMenu", QStringLiteral("&File"));
    // Handled by the program, which knows the servers (app::Program).
    AddItem(*file, "FileAttach", QStringLiteral("&Attach to a Server at an Address..."));
    AddSeparator(*file, "FileSeparator1");
    QAction* quit = AddItem(*file, "FileQuit", QStringLiteral("E&xit"), {}, QAction::QuitRole);
    // Queued, so that quit runs from the event loop once the menu has finished handling the click,
    // not in the middle of it.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    QMenu* edit = AddMenu("EditMenu", QStringLiteral("&Edit"));
    AddItem(*edit, "EditUndo", QStringLiteral("&Undo"), QKeySequence(QStringLiteral("Ctrl+Z")));
    AddSeparator(*edit, "EditSeparator1");
    AddItem(*edit, "EditCut", QStringLiteral("Cu&t"), QKeySequence(QStringLiteral("Ctrl+X")));
    AddItem(*edit, "EditCopy", QStringLiteral("&Copy"), QKeySequence(QStringLiteral("Ctrl+C")));
    AddItem(*edit, "EditPaste", QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")));
    AddItem(*edit, "EditClear", QStringLiteral("&Delete"));
    AddSeparator(*edit, "EditSeparator2");
    AddItem(*edit, "EditSelectAll", QStringLiteral("Select &All"),
            QKeySequence(QStringLiteral("Ctrl+A")));

    QMenu* help = AddMenu("HelpMenu", QStringLiteral("Help"));
    AddSeparator(*help, "UntitledSeparator");
    AddItem(*help, "HelpAbout", QStringLiteral("About..."), {}, QAction::AboutRole);
}

QMenu* MainMenuBar::AddMenu(const char* name, const QString& text) {
    QMenu* menu = addMenu(text);
    menu->setObjectName(QLatin1StringView(name));
    // The menu and its entry in the bar share one name, so a lookup must also give the type, QMenu
    // or QAction, to tell them apart.
    menu->menuAction()->setObjectName(QLatin1StringView(name));
    return menu;
}

QAction* MainMenuBar::AddItem(QMenu& menu, const char* name, const QString& text,
                              const QKeySequence& shortcut, QAction::MenuRole role) {
    // The menu is the parent and deletes the item; addAction by itself would not take ownership.
    auto* item = new QAction(text, &menu);
    item->setObjectName(QLatin1StringView(name));
    item->setShortcut(shortcut);
    // Set even when it is NoRole: Qt's own default guesses a role from the item's text and may
    // move the item on macOS. There, the quit and about roles put Exit and About in the
    // application menu.
    item->setMenuRole(role);
    menu.addAction(item);
    return item;
}

void MainMenuBar::AddSeparator(QMenu& menu, const char* name) {
    // No text: a separator with a caption is drawn as that caption beside its line.
    auto* separator = new QAction(&menu);
    separator->setObjectName(QLatin1StringView(name));
    separator->setSeparator(true);
    menu.addAction(separator);
}
