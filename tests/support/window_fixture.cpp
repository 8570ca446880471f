#include "support/window_fixture.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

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
    while (list.currentIndex().row() != row)
        QTest::keyClick(&list, list.currentIndex().row() < row ? Qt::Key_Down : Qt::Key_Up);
    QTest::keyClick(&list, Qt::Key_Return);
}

MessageBoxRecorder::MessageBoxRecorder()
    : m_previous(window::SetMessageBoxSink([this](const QString& text) { m_texts.append(text); })) {
}

MessageBoxRecorder::~MessageBoxRecorder() {
    window::SetMessageBoxSink(std::move(m_previous));
}

} // namespace testing
