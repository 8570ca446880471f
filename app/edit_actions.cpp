/*
 * Finds the Edit items in a finished menu bar by object name and makes them act on the focused
 * text pane. A focus change passes through OnFocusChanged to Follow, which swaps the pane and its
 * signal connections and then recomputes what is enabled. The clipboard and the pane's own signals
 * trigger the same recomputation, so the enabled states and the routed operations both depend on
 * m_pane.
 */
#include "app/edit_actions.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <functional>

namespace {

QAction* Item(QMenuBar& bar, const char* name) {
    return bar.findChild<QAction*>(QLatin1StringView(name));
}

// Unlike cut, this leaves the clipboard alone. textCursor returns a copy, so the changed cursor is
// handed back to the pane.
void DeleteSelection(QPlainTextEdit& pane) {
    QTextCursor cursor = pane.textCursor();
    cursor.removeSelectedText();
    pane.setTextCursor(cursor);
}

} // namespace

void EditActions::Attach(QMenuBar& bar) {
    new EditActions(bar);
}

// The items must be in the bar already: a name that findChild does not find gives null, and
// Refresh uses the pointers unchecked.
EditActions::EditActions(QMenuBar& bar)
    : QObject(&bar), m_undo(Item(bar, "EditUndo")), m_cut(Item(bar, "EditCut")),
      m_copy(Item(bar, "EditCopy")), m_paste(Item(bar, "EditPaste")),
      m_clear(Item(bar, "EditClear")), m_selectAll(Item(bar, "EditSelectAll")) {
    Route(m_undo, &QPlainTextEdit::undo);
    Route(m_cut, &QPlainTextEdit::cut);
    Route(m_copy, &QPlainTextEdit::copy);
    Route(m_paste, &QPlainTextEdit::paste);
    Route(m_clear, &DeleteSelection);
    Route(m_selectAll, &QPlainTextEdit::selectAll);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &EditActions::Refresh);
    // Covers a pane that had the focus before this object existed; without one, it disables the
    // items.
    Follow(qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()));
}

// The pane is looked up when the item is triggered, so a change of pane needs no new connection
// here. std::invoke takes both the member functions and DeleteSelection.
template <typename Operation> void EditActions::Route(QAction* item, Operation operation) {
    connect(item, &QAction::triggered, this, [this, operation] {
        if (m_pane)
            std::invoke(operation, *m_pane);
    });
}

void EditActions::OnFocusChanged(QWidget* now) {
    // Opening a menu or leaving the window does not change the pane the items act on.
    if (!now || qobject_cast<QMenu*>(now) || qobject_cast<QMenuBar*>(now))
        return;
    // Any other widget casts to null, which leaves the items with no pane and so disabled.
    Follow(qobject_cast<QPlainTextEdit*>(now));
}

void EditActions::Follow(QPlainTextEdit* pane) {
    for (const auto& connection : std::as_const(m_paneConnections))
        disconnect(connection);
    m_paneConnections.clear();
    m_pane = pane;
    if (pane) {
        m_paneConnections = {
            connect(pane, &QPlainTextEdit::selectionChanged, this, &EditActions::Refresh),
            connect(pane, &QPlainTextEdit::undoAvailable, this, &EditActions::Refresh),
            // Every logged entry changes the text: keep this one cheap.
            connect(pane, &QPlainTextEdit::textChanged, this, &EditActions::RefreshSelectAll),
        };
    }
    Refresh();
}

void EditActions::Refresh() {
    QPlainTextEdit* pane = m_pane;
    // A read-only pane with a selection still offers Copy, but not Cut, Paste or Delete.
    const bool writable = pane && !pane->isReadOnly();
    const bool selection = pane && pane->textCursor().hasSelection();
    m_undo->setEnabled(writable && pane->document()->isUndoAvailable());
    m_cut->setEnabled(writable && selection);
    m_copy->setEnabled(selection);
    m_paste->setEnabled(writable && pane->canPaste());
    m_clear->setEnabled(writable && selection);
    RefreshSelectAll();
}

void EditActions::RefreshSelectAll() {
    m_selectAll->setEnabled(m_pane && !m_pane->document()->isEmpty());
}
