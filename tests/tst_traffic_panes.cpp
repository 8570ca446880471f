// The traffic panes as the user sees them while entries stream in: what is on the screen is
// what a full repaint would show, and the newest entry stays in view by the log scroll rule.
#include "support/window_fixture.h"
#include "window/traffic_pane.h"

#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <utility>

namespace {

enum class Pane { Received, Sent };

// The entry numbered i: every seventh one is too long for the pane's width and wraps.
QString Entry(int i) {
    const QString entry = QStringLiteral("*B%1").arg(i, 5, 10, QLatin1Char('0'));
    return i % 7 == 6 ? entry.repeated(8) : entry;
}

} // namespace

class tst_TrafficPanes : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void screenShowsWhatAFullRepaintShows_data() { AddPaneRows(); }
    void screenShowsWhatAFullRepaintShows();
    void topLineFollowsTheLogScrollRule_data() { AddPaneRows(); }
    void topLineFollowsTheLogScrollRule();
    void logScrollTopLine_data();
    void logScrollTopLine();

private:
    static void AddPaneRows();
    // The pane of the current row, and the number of entries it is to take.
    QPlainTextEdit& pane();
    int entries() const;
    // Logs entry i as the program logs it in the row's pane.
    void log(int i);

    std::unique_ptr<testing::WindowSetUp> m_setUp;
};

void tst_TrafficPanes::init() {
    m_setUp = std::make_unique<testing::WindowSetUp>();
    QVERIFY(QTest::qWaitForWindowExposed(&m_setUp->window()));
}

void tst_TrafficPanes::cleanup() {
    m_setUp.reset();
}

void tst_TrafficPanes::AddPaneRows() {
    QTest::addColumn<Pane>("pane");
    QTest::addColumn<int>("entries");
    // The line brought to the top once the last entry is in: the line after the last entry
    // for lines 0 to 2, the last entry's own line from line 3 on; and whether the pane is full,
    // so that the scroll bar stops at the bottom short of that line.
    QTest::addColumn<int>("topLine");
    QTest::addColumn<bool>("full");
    struct Row {
        int entries;
        int topLine;
        bool full;
    };
    for (const auto& [name, pane] :
         {std::pair{"received", Pane::Received}, std::pair{"sent", Pane::Sent}}) {
        // Lines 0 to 2 at the top, the first scroll, a full pane, and a long log.
        for (const Row& row : {Row{1, 1, false}, Row{2, 2, false}, Row{3, 2, false},
                               Row{4, 3, false}, Row{30, 29, true}, Row{200, 199, true}})
            QTest::addRow("%s, %d entries", name, row.entries)
                << pane << row.entries << row.topLine << row.full;
    }
}

QPlainTextEdit& tst_TrafficPanes::pane() {
    QFETCH(Pane, pane);
    return m_setUp->control<QPlainTextEdit>(pane == Pane::Received ? "taReceived" : "taSent");
}

int tst_TrafficPanes::entries() const {
    QFETCH(int, entries);
    return entries;
}

void tst_TrafficPanes::log(int i) {
    QFETCH(Pane, pane);
    if (pane == Pane::Received)
        window::LogReceivedResponse(m_setUp->control<QPlainTextEdit>("taReceived"), Entry(i));
    else
        window::LogSentFrame(m_setUp->control<QPlainTextEdit>("taSent"), Entry(i));
}

namespace {

// The pane's part of the picture that the window last put on the screen.
QImage OnScreen(QWidget& window, QWidget& pane) {
    const QRect area(pane.mapTo(&window, QPoint(0, 0)), pane.size());
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .copy(area)
        .convertToFormat(QImage::Format_RGB32);
}

QImage FullRepaint(QWidget& pane) {
    return pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Entries arrive one event at a time, each followed by the window's repaint, as a running
// program paints them; the screen then holds no stale pixels of an earlier scroll position.
void tst_TrafficPanes::screenShowsWhatAFullRepaintShows() {
    QPlainTextEdit& shown = pane();
    for (int i = 0; i < entries(); ++i) {
        log(i);
        QCoreApplication::processEvents();
    }
    QVERIFY(shown.viewport()->updatesEnabled());
    QCOMPARE(OnScreen(m_setUp->window(), shown), FullRepaint(shown));
}

void tst_TrafficPanes::topLineFollowsTheLogScrollRule() {
    QPlainTextEdit& shown = pane();
    const QScrollBar& bar = *shown.verticalScrollBar();
    for (int i = 0; i < entries(); ++i) {
        log(i);
        // Entry i ends on line i, so the position after it is on line i + 1.
        QCOMPARE(shown.document()->blockCount() - 1, i + 1);
        // The line that the pane shows at the top is the one that the scroll bar names.
        const QTextCursor atTop =
            shown.cursorForPosition(QPoint(0, shown.fontMetrics().height() / 2));
        const int lineInBlock =
            atTop.block().layout()->lineForTextPosition(atTop.positionInBlock()).lineNumber();
        QCOMPARE(atTop.block().firstLineNumber() + lineInBlock, bar.value());
    }
    QCOMPARE(shown.document()->findBlockByNumber(entries() - 1).text(), Entry(entries() - 1));
    QFETCH(int, topLine);
    // The scroll bar counts laid-out lines; it stops where the last line reaches the bottom.
    const QTextBlock top = shown.document()->findBlockByNumber(topLine);
    QCOMPARE(bar.value(), std::min(top.firstLineNumber(), bar.maximum()));
    QFETCH(bool, full);
    if (full) {
        QVERIFY(bar.maximum() > 0);
        QCOMPARE(bar.value(), bar.maximum());
    } else {
        QCOMPARE(bar.value(), 0);
    }
}

// The rule itself, for the lines at the top that a pane too short to scroll cannot show.
void tst_TrafficPanes::logScrollTopLine_data() {
    QTest::addColumn<int>("lineAtEnd");
    QTest::addColumn<int>("topLine");
    const int expected[] = {0, 1, 2, 2, 3, 4};
    for (int line = 0; line <= 5; ++line)
        QTest::addRow("line %d", line) << line << expected[line];
}

void tst_TrafficPanes::logScrollTopLine() {
    QFETCH(int, lineAtEnd);
    QFETCH(int, topLine);
    QCOMPARE(window::LogScrollTopLine(lineAtEnd), topLine);
}

QTEST_MAIN(tst_TrafficPanes)
#include "tst_traffic_panes.moc"
