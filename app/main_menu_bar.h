// The program's one menu bar: File, Edit and Help, built in code.
#pragma once

#include <QMenuBar>

class MainMenuBar : public QMenuBar {
    Q_OBJECT

public:
    // The program builds one (app::Program).
    MainMenuBar();

private:
    QMenu* AddMenu(const char* name, const QString& text);
    QAction* AddItem(QMenu& menu, const char* name, const QString& text,
                     const QKeySequence& shortcut = {}, QAction::MenuRole role = QAction::NoRole);
    void AddSeparator(QMenu& menu, const char* name);
};
