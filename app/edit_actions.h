// Makes the Edit menu act on the focused text pane, each item enabled only when it can act.
#pragma once

#include <QObject>
#include <QPointer>

class QAction;
class QMenuBar;
class QPlainTextEdit;
class QWidget;

class EditActions : public QObject {
    Q_OBJECT

public:
    // Connects the Edit items of the bar; the bar owns what this creates.
    static void Attach(QMenuBar& bar);

private:
    explicit EditActions(QMenuBar& bar);
    void Follow(QPlainTextEdit* pane);
    void OnFocusChanged(QWidget* now);
    void Refresh();
    void RefreshSelectAll();
    template <typename Operation> void Route(QAction* item, Operation operation);

    QAction* m_undo;
    QAction* m_cut;
    QAction* m_copy;
    QAction* m_paste;
    QAction* m_clear;
    QAction* m_selectAll;
    QPointer<QPlainTextEdit> m_pane;
    QList<QMetaObject::Connection> m_paneConnections;
};
