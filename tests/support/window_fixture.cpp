/*
 * Opens the real window with parts of the test's own and works it by keyboard. The window asks the
 * set-up for its ports through a callback and hands message texts to a sink, by default the
 * recorder's. Construction ends only once the port list is filled, so a test can choose a row at
 * once.
 */
#include "support/window_fixture.h"

#include "panel/panel_link.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <utility>

namespace testing {

QStringList Lines(const QPlainTextEdit& pane) {
    QStringList lines;
    for (QTextBlock block = pane.document()->begin(); block.isValid(); block = block.next())
        lines.append(block.text());
    return lines;
}

void ChooseRow(QComboBox& popup, int row) {
    popup.setFocus();
    popup.showPopup();
    QAbstractItemView& list = *popup.view();
    // Goes one row per key, from row 0 to row 2 with two Down keys. The row must exist in the
    // list, as only reaching it ends the loop.
    while (list.currentIndex().row() != row)
        QTest::keyClick(&list, list.currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Return);
}

bool AwaitPortList(const wdwMain& window) {
    return QTest::qWaitFor([&window] { return window.PortsListed(); });
}

window::MessageBoxSink MessageBoxRecorder::Sink() {
    return [this](const QString& text) { m_texts.append(text); };
}

namespace {

wdwMain::Parts PartsOf(WindowSetUp& setUp, window::MessageBoxes& boxes) {
    wdwMain::Parts parts;
    parts.link = new panel::PanelLink(panel::LinkProfile::Monitor());
    parts.ports = [&setUp] { return setUp.ports; };
    parts.messageBoxes = &boxes;
    return parts;
}

} // namespace

// When the test hands in a sink, the recorder gets nothing and boxes() stays empty.
WindowSetUp::WindowSetUp(QList<panel::PortInfo> listed, window::MessageBoxSink showBox)
    : ports(std::move(listed)), m_boxes(showBox ? std::move(showBox) : m_recorder.Sink()),
      m_window(std::make_unique<wdwMain>(PartsOf(*this, m_boxes))) {
    if (!AwaitPortList(*m_window))
        throw std::runtime_error("the window did not fill its port list");
}

} // namespace testing
