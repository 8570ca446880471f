// The program's one menu bar: File, Edit and Help, built in code on first request.
#pragma once

#include <QMenuBar>

class MainMenuBar : public QMenuBar {
    Q_OBJECT

public:
    // The shared instance, built on the first call. The main window that shows it owns it.
    static MainMenuBar* Instance();

private:
    MainMenuBar();
    QMenu* AddMenu(const char* name, const QString& text);
    QAction* AddItem(QMenu& menu, const char* name, const QString& text,
                     const QKeySequence& shortcut = {}, QAction::MenuRole role = QAction::NoRole);
    void AddSeparator(QMenu& menu, const char* name);
};
