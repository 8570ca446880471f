// The window as built, the menu bar, the application shell and the About box.
#include "app/about_box.h"
#include "app/application.h"
#include "app/edit_actions.h"
#include "app/main_menu_bar.h"
#include "app/program.h"
#include "platform/text.h"
#include "support/window_fixture.h"
#include "window/fit_up.h"
#include "window/main_window.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <optional>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// The Windows build also runs under Wine, whose ntdll alone exports wine_get_version.
bool RunsOnWine() {
#ifdef Q_OS_WIN
    // GetModuleHandleW finds a module that is already loaded and adds no reference, so there is
    // nothing to release. GetProcAddress gives null where the export does not exist, which makes
    // the result false on Windows itself.
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
#else
    // Elsewhere the answer is fixed, so the checks that windowSettings and settingsOfTheControls
    // skip under Wine do run.
    return false;
#endif
}

} // namespace

// Qt Test calls the private slots in the order declared here, and runs a slot once per row where a
// slot of the same name ending in _data fills a table for it. The App that main creates is shared
// by all of them, so a test that changes it, say by an event filter, must undo that itself.
// Windows are built anew in each test that needs one.
class tst_MainWindow : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void windowSettings();
    void settingsOfTheControls();
    void focusFollowsTheTabOrder();
    void freshWindowHasSentNothing();
    void portsAreListedOnceTheWindowIsPainted();
    void fitUpHeights_data();
    void fitUpHeights();
    void fitUpTouchesOnlyPushButtons();
    void menuBar_data();
    void menuBar();
    void menuBarIsBuiltOnce();
    void editItemsActOnTheFocusedPane();
    void selectionShowsOnlyWhileThePaneHasTheFocus();
    void aboutShowsTheSameTextEachTime();
    void oneMessageBoxAtATime();
    void exitEndsTheEventLoopWithCodeZero();
    void versionDataIsWhatTheUserSees();
    void discoveryPortOption_data();
    void discoveryPortOption();
};

namespace {

// The program as it is assembled, with no port in its list and its message boxes recorded.
struct Assembled {
    // The order of these members matters. The recorder comes first because the program is built
    // with its sink, and as members are destroyed in reverse, it is still there when the program
    // goes. The window is a reference into the program, so it is bound last.
    testing::MessageBoxRecorder boxes;
    app::Program program{{}, boxes.Sink()};
    wdwMain& window = program.Window();
};

} // namespace

void tst_MainWindow::controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("bounds");
    QTest::addColumn<QString>("text");
    // In the order of creation; the push buttons as fitted up when the window opened.
    QTest::newRow("pmPorts") << "pmPorts"
                             << "QComboBox" << QRect(71, 20, 129, 20) << "";
    // The height of 22 is what fitting up makes of 20, as the row for 20 in fitUpHeights_data
    // shows. A change to the fitting factor therefore changes this row and the next one too.
    QTest::newRow("btOn") << "btOn"
                          << "QPushButton" << QRect(71, 103, 80, 22) << "On";
    QTest::newRow("btOff") << "btOff"
                           << "QPushButton" << QRect(71, 135, 80, 22) << "Off";
    QTest::newRow("clBrightness") << "clBrightness"
                                  << "QSlider" << QRect(201, 71, 40, 250) << "";
    QTest::newRow("taReceived") << "taReceived"
                                << "QPlainTextEdit" << QRect(580, 52, 200, 328) << "";
    QTest::newRow("taSent") << "taSent"
                            << "QPlainTextEdit" << QRect(368, 52, 200, 328) << "";
    QTest::newRow("Label1") << "Label1"
                            << "QLabel" << QRect(368, 21, 100, 20) << "Sent";
    QTest::newRow("Label2") << "Label2"
                            << "QLabel" << QRect(580, 20, 100, 20) << "Received";
    QTest::newRow("Label3") << "Label3"
                            << "QLabel" << QRect(29, 20, 30, 20) << "Port:";
    QTest::newRow("lbVersion") << "lbVersion"
                               << "QLabel" << QRect(29, 214, 100, 20) << "Version: ";
    QTest::newRow("lbBrightness") << "lbBrightness"
                                  << "QLabel" << QRect(182, 333, 46, 20) << "0";
    QTest::newRow("Label6") << "Label6"
                            << "QLabel" << QRect(29, 71, 100, 20) << "Panel";
    QTest::newRow("lbID") << "lbID"
                          << "QLabel" << QRect(29, 167, 72, 20) << "ID: ";
    // The text is the row the box starts on, so it must agree with the index 3 that
    // settingsOfTheControls expects.
    QTest::newRow("pmFreq") << "pmFreq"
                            << "QComboBox" << QRect(212, 102, 80, 20) << "977 Hz";
}

void tst_MainWindow::controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QRect, bounds);
    QFETCH(QString, text);
    Assembled assembled;
    wdwMain& window = assembled.window;
    // The search stays on the central widget's own children: a control moved into a group or into
    // the status bar counts as missing, since its bounds would then be relative to another parent.
    auto* control = window.centralWidget()->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
    QVERIFY2(control, qPrintable(name));
    // The class name must match exactly. A subclass with its own Q_OBJECT reports its own name and
    // fails here, although qobject_cast would accept it.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), kind);
    QCOMPARE(control->geometry(), bounds);
    QString shown;
    // Each kind of control keeps its text elsewhere. The slider matches no branch, so its text
    // stays a null string, which compares equal to the empty text in its row.
    if (auto* label = qobject_cast<QLabel*>(control))
        shown = label->text();
    else if (auto* button = qobject_cast<QPushButton*>(control))
        shown = button->text();
    else if (auto* popup = qobject_cast<QComboBox*>(control))
        shown = popup->currentText();
    else if (auto* pane = qobject_cast<QPlainTextEdit*>(control))
        shown = pane->document()->toRawText();
    QCOMPARE(shown, text);

    // Resizing the window moves and stretches nothing.
    window.resize(300, 200);
    // First far smaller than the 800 by 400 content area, then larger: a layout or an anchored
    // edge would show in one direction or the other.
    window.resize(1200, 900);
    QCOMPARE(control->geometry(), bounds);
}

void tst_MainWindow::windowSettings() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Kelvane"));
    QVERIFY(window.isVisible());
    QCOMPARE(window.minimumSize(), QSize(64, 64));
    QCOMPARE(window.maximumSize(), QSize(32000, 32000));
    QVERIFY(qobject_cast<MainMenuBar*>(window.menuBar()));
    // The content area keeps its size under the menu bar; the status bar lies below it.
    const QWidget& content = *window.centralWidget();
    if (!RunsOnWine()) // Wine's frame metrics leave the central widget one pixel short
        QCOMPARE(content.size(), QSize(800, 400));
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, hence the + 1. A
    // menu bar of height 22 at the top has its bottom at 21, and the content must start at 22. The
    // next two lines use the same rule, so together they leave neither gap nor overlap from the
    // menu bar down to the window's lower edge.
    QCOMPARE(content.y(), window.menuBar()->geometry().bottom() + 1);
    QCOMPARE(window.statusBar()->y(), content.geometry().bottom() + 1);
    QCOMPARE(window.height(), window.statusBar()->geometry().bottom() + 1);
    QCOMPARE(window.Link().State().kind, panel::LinkState::Kind::NoPort);
    // The members in the order of creation.
    QStringList order;
    // Qt keeps children in the order in which they were added, which for sibling widgets is also
    // the stacking order. Children that are no widgets are passed over.
    for (QObject* child : content.children())
        if (child->isWidgetType())
            order.append(child->objectName());
    QCOMPARE(order, (QStringList{"pmPorts", "btOn", "btOff", "clBrightness", "taReceived", "taSent",
                                 "Label1", "Label2", "Label3", "lbVersion", "lbBrightness",
                                 "Label6", "lbID", "pmFreq"}));
}

void tst_MainWindow::settingsOfTheControls() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    // An index of -1 means no row is chosen: the window does not pick a port by itself.
    QCOMPARE(testing::Find<QComboBox>(window, "pmPorts").currentIndex(), -1);
    const auto& frequency = testing::Find<QComboBox>(window, "pmFreq");
    QStringList rows;
    for (int i = 0; i < frequency.count(); ++i)
        rows.append(frequency.itemText(i));
    QCOMPARE(rows, (QStringList{"62.5kHz", "7.81 kHz", "1.95 kHz", "977 Hz", "488 Kz", "244 Hz",
                                "61.0 Hz"}));
    // The fourth row, 977 Hz, the text that controls_data expects for this box.
    QCOMPARE(frequency.currentIndex(), 3);

    const auto& slider = testing::Find<QSlider>(window, "clBrightness");
    QCOMPARE(slider.orientation(), Qt::Vertical);
    // The range is that of the panel's brightness: the request queue's test has 0 and 255 taken,
    // and -1 and 256 refused.
    QCOMPARE(slider.minimum(), 0);
    QCOMPARE(slider.maximum(), 255);
    QCOMPARE(slider.value(), 0);
    QCOMPARE(slider.singleStep(), 1);
    QCOMPARE(slider.pageStep(), 20);
    // With tracking, the slider reports its value while it is being dragged, not just when it is
    // released.
    QVERIFY(slider.hasTracking());
    QCOMPARE(slider.tickPosition(), QSlider::TicksRight);

    for (const char* name : {"taReceived", "taSent"}) {
        const auto* pane = &testing::Find<QPlainTextEdit>(window, name);
        QVERIFY(!pane->isReadOnly());
        // Tab moves on to the next control instead of typing a tab character; otherwise the
        // keyboard could not get past an editable pane in the tab order.
        QVERIFY(pane->tabChangesFocus());
        QCOMPARE(pane->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(pane->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Zero is Qt's value for no limit: old lines do not drop off the top as new ones arrive.
        QCOMPARE(pane->maximumBlockCount(), 0);
        // value(0) gives an empty string for an empty list, so a font without a family fails the
        // comparison instead of reading past the end.
        QCOMPARE(pane->font().families().value(0), QStringLiteral("Courier"));
        // The family above is merely the one asked for, and the machine may put another in its
        // place. That i and W are equally wide shows that whatever is used has a fixed width.
        const QFontMetrics metrics(pane->font());
        if (!RunsOnWine()) // Wine has neither Courier nor a fixed-width font to stand in
            QCOMPARE(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
        // The panes change the family and keep the size of the other controls; the frequency box
        // stands for those.
        QCOMPARE(pane->font().pointSizeF(), frequency.font().pointSizeF());
    }
    QCOMPARE(testing::Find<QLabel>(window, "lbBrightness").alignment(), Qt::AlignCenter);
    // The alignment carries vertical flags as well; the mask leaves the horizontal part, the one
    // compared here.
    QCOMPARE(testing::Find<QLabel>(window, "lbID").alignment() & Qt::AlignHorizontal_Mask,
             Qt::AlignLeft);
}

// The focus chain is a ring through the window's widgets, so the walk starts at the port list and
// ends when it comes round to it. The ring also holds widgets that Tab passes by, such as labels,
// and the policy check leaves those out. The first widget is taken before the test at the end of
// the loop, or the loop would stop at once.
void tst_MainWindow::focusFollowsTheTabOrder() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    QStringList chain;
    QWidget* first = &testing::Find<QComboBox>(window, "pmPorts");
    QWidget* widget = first;
    do {
        if (widget->focusPolicy() & Qt::TabFocus)
            chain.append(widget->objectName());
        widget = widget->nextInFocusChain();
    } while (widget != first);
    QCOMPARE(chain, (QStringList{"pmPorts", "btOn", "btOff", "clBrightness", "taReceived", "taSent",
                                 "pmFreq"}));
}

void tst_MainWindow::freshWindowHasSentNothing() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    const testing::MessageBoxRecorder& boxes = assembled.boxes;
    // No port is open: a frame tried at start would show in the status bar as not sent.
    QCOMPARE(testing::Find<QLabel>(window, "lbStatus").text(),
             QStringLiteral("No port is open. Choose the panel's port from the list."));
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(testing::Find<QPlainTextEdit>(window, "taSent").document()->toRawText(), QString());
    QCOMPARE(testing::Find<QPlainTextEdit>(window, "taReceived").document()->toRawText(),
             QString());
}

namespace {

// Notes whether a main window has been painted.
class PaintWatcher : public QObject {
public:
    // Set at the first paint and not reset, so a watcher serves for one window.
    bool painted = false;

protected:
    // Installed on the application, the filter sees the events of its objects before they do.
    // Controls get paint events of their own, and the cast keeps those from counting as the
    // window's.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && qobject_cast<wdwMain*>(watched))
            painted = true;
        // Returning true would swallow the event, and the window would not be painted at all.
        return false;
    }
};

} // namespace

// Listing the machine's ports is slow: the window shows its first picture before.
void tst_MainWindow::portsAreListedOnceTheWindowIsPainted() {
    PaintWatcher watcher;
    qApp->installEventFilter(&watcher);
    testing::MessageBoxRecorder recorder;
    window::MessageBoxes boxes(recorder.Sink());
    // Three states are needed: empty while the ports have not been listed, then false or true for
    // whether the window had been painted by that time.
    std::optional<bool> paintedWhenListed;
    wdwMain::Parts parts;
    parts.link = new panel::PanelLink(panel::LinkProfile::Monitor());
    parts.messageBoxes = &boxes;
    parts.ports = [&] {
        paintedWhenListed = watcher.painted;
        return QList<panel::PortInfo>{{QStringLiteral("ttyS0"), QStringLiteral("/dev/ttyS0")}};
    };
    // Declared after everything the port lambda and the parts refer to, so the window is destroyed
    // while those still exist.
    const wdwMain window(parts);
    // This asks whether the optional is empty, not whether its value is false: building the window
    // must not have listed the ports yet.
    QVERIFY(!paintedWhenListed);
    QCOMPARE(testing::Find<QComboBox>(window, "pmPorts").count(), 0);
    QVERIFY(testing::AwaitPortList(window));
    // Holds only if the optional has a value and that value is true; a listing before the first
    // paint would have left false in it.
    QCOMPARE(paintedWhenListed, true);
    QCOMPARE(testing::Find<QComboBox>(window, "pmPorts").count(), 1);
    // Even a sole port is listed without being chosen.
    QCOMPARE(testing::Find<QComboBox>(window, "pmPorts").currentIndex(), -1);
    qApp->removeEventFilter(&watcher);
}

// The fitted height is 1.1 times the old one, cut to a whole number. For 23 that is 25.3 and gives
// 25, which rounding would give too. The row for 25 tells the two apart: 27.5 must give 27, not
// 28.
void tst_MainWindow::fitUpHeights_data() {
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("fitted");
    QTest::newRow("0") << 0 << 0;
    QTest::newRow("10") << 10 << 11;
    QTest::newRow("20") << 20 << 22;
    QTest::newRow("23") << 23 << 25;
    QTest::newRow("25 truncates") << 25 << 27;
    QTest::newRow("30") << 30 << 33;
}

void tst_MainWindow::fitUpHeights() {
    QFETCH(int, height);
    QFETCH(int, fitted);
    QWidget container;
    auto* button = new QPushButton(&container);
    button->setGeometry(5, 6, 70, height);
    window::FitUpPushButtons(container);
    // The height alone changes; position and width stay as they were set.
    QCOMPARE(button->geometry(), QRect(5, 6, 70, fitted));
}

// Only the push buttons directly on the container: neither the container itself, nor other
// controls, nor a button inside a control of its own.
void tst_MainWindow::fitUpTouchesOnlyPushButtons() {
    // The sizes are chosen so that a wrong fit would show: at 1.1 times, the label's 20 would
    // become 22, the slider's 100 would become 110, the group's 30 would become 33 and the
    // container's 200 would become 220.
    QWidget container;
    container.setGeometry(0, 0, 300, 200);
    auto* label = new QLabel(&container);
    label->setGeometry(1, 2, 30, 20);
    auto* slider = new QSlider(&container);
    slider->setGeometry(40, 2, 20, 100);
    auto* group = new QWidget(&container);
    group->setGeometry(100, 2, 80, 30);
    // A push button of a height that would grow to 22, but a grandchild of the container. A search
    // through all descendants would reach it.
    auto* nested = new QPushButton(group);
    nested->setGeometry(0, 0, 70, 20);
    window::FitUpPushButtons(container);
    QCOMPARE(container.geometry(), QRect(0, 0, 300, 200));
    QCOMPARE(label->geometry(), QRect(1, 2, 30, 20));
    QCOMPARE(slider->geometry(), QRect(40, 2, 20, 100));
    QCOMPARE(group->geometry(), QRect(100, 2, 80, 30));
    QCOMPARE(nested->geometry(), QRect(0, 0, 70, 20));
}

void tst_MainWindow::menuBar_data() {
    // Each menu's own line is followed by the lines of its items, in the order shown. The lines
    // must match what Describe builds: name, caption with its ampersand, shortcut, kind. A
    // separator has neither caption nor shortcut, so its bars stand together.
    QTest::addColumn<QStringList>("entries");
    // name | caption | shortcut | kind (0 plain, QuitRole, AboutRole) | separator
    QTest::newRow("all") << QStringList{"FileMenu|&File||menu",
                                        "FileAttach|&Attach to a Server at an Address...||item",
                                        "FileSeparator1|||separator",
                                        "FileQuit|E&xit||quit",
                                        "EditMenu|&Edit||menu",
                                        "EditUndo|&Undo|Ctrl+Z|item",
                                        "EditSeparator1|||separator",
                                        "EditCut|Cu&t|Ctrl+X|item",
                                        "EditCopy|&Copy|Ctrl+C|item",
                                        "EditPaste|&Paste|Ctrl+V|item",
                                        "EditClear|&Delete||item",
                                        "EditSeparator2|||separator",
                                        "EditSelectAll|Select &All|Ctrl+A|item",
                                        "HelpMenu|Help||menu",
                                        "UntitledSeparator|||separator",
                                        "HelpAbout|About...||about"};
}

namespace {

// Turns one action into a line of the table in menuBar_data. The submenu and separator checks come
// before the roles, so those two kinds are named as such whatever role they have.
QString Describe(const QAction& item) {
    QString kind = QStringLiteral("item");
    if (item.menu())
        kind = QStringLiteral("menu");
    else if (item.isSeparator())
        kind = QStringLiteral("separator");
    else if (item.menuRole() == QAction::QuitRole)
        kind = QStringLiteral("quit");
    else if (item.menuRole() == QAction::AboutRole)
        kind = QStringLiteral("about");
    // PortableText writes a shortcut the same way on each platform and in each language, such as
    // Ctrl+Z, so one table serves them all.
    return QStringList{item.objectName(), item.text(),
                       item.shortcut().toString(QKeySequence::PortableText), kind}
        .join(u'|');
}

// Goes one level down: the actions on the bar and the items directly under each. Each action on
// the bar must have a menu, since its menu is used without a check.
QStringList Entries(const QMenuBar& bar) {
    QStringList entries;
    for (const QAction* menu : bar.actions()) {
        entries.append(Describe(*menu));
        for (const QAction* item : menu->menu()->actions())
            entries.append(Describe(*item));
    }
    return entries;
}

} // namespace

void tst_MainWindow::menuBar() {
    QFETCH(QStringList, entries);
    Assembled assembled;
    wdwMain& window = assembled.window;
    QCOMPARE(Entries(*window.menuBar()), entries);
    // The search goes through the whole bar, so it covers the menus' items as well as their
    // titles.
    for (const QAction* item : window.menuBar()->findChildren<QAction*>())
        QVERIFY(item->isVisible());
}

void tst_MainWindow::menuBarIsBuiltOnce() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    // The window shows the program's one menu bar, not an empty one of its own beside it.
    const QList<QMenuBar*> bars = window.findChildren<QMenuBar*>();
    QCOMPARE(bars.size(), 1);
    auto* bar = qobject_cast<MainMenuBar*>(bars.first());
    QVERIFY(bar);
    QCOMPARE(bar, window.menuBar());
    QCOMPARE(bar->objectName(), QStringLiteral("MainMenuBar"));
    // Four lines for File, nine for Edit and three for Help, as in menuBar_data. An item added
    // there changes this number too.
    QCOMPARE(Entries(*bar).size(), 16);
    // Compares pointers: the window hands out the bar's own action, so triggering or disabling it
    // acts on the item the user sees.
    QCOMPARE(window.MenuItem(QStringLiteral("EditCopy")),
             bar->findChild<QAction*>(QStringLiteral("EditCopy")));
}

void tst_MainWindow::editItemsActOnTheFocusedPane() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    window.activateWindow();
    // The Edit items follow the keyboard focus, and a widget has that only while its window is
    // active, so the test must wait here before it sets any focus.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QAction& copy = *window.MenuItem(QStringLiteral("EditCopy"));
    QAction& selectAll = *window.MenuItem(QStringLiteral("EditSelectAll"));
    QAction& clear = *window.MenuItem(QStringLiteral("EditClear"));
    QAction& undo = *window.MenuItem(QStringLiteral("EditUndo"));
    auto& pane = testing::Find<QPlainTextEdit>(window, "taSent");

    testing::Find<QPushButton>(window, "btOn").setFocus();
    QVERIFY(!copy.isEnabled());
    QVERIFY(!selectAll.isEnabled());

    pane.setFocus();
    // Typing gives Undo something to take back and Select All something to select. Nothing is
    // selected yet, so Copy stays disabled.
    QTest::keyClicks(&pane, QStringLiteral("note"));
    QVERIFY(undo.isEnabled());
    QVERIFY(selectAll.isEnabled());
    QVERIFY(!copy.isEnabled());

    selectAll.trigger();
    QCOMPARE(pane.textCursor().selectedText(), QStringLiteral("note"));
    QVERIFY(copy.isEnabled());
    QVERIFY(clear.isEnabled());

    clear.trigger();
    QCOMPARE(pane.document()->toRawText(), QString());
    QVERIFY(!copy.isEnabled());

    // Deleting the selection is one step for the undo stack, so a single Undo brings back the
    // whole word.
    undo.trigger();
    QCOMPARE(pane.document()->toRawText(), QStringLiteral("note"));

    // The pane's own shortcut still selects in the pane.
    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(pane.textCursor().selectedText(), QStringLiteral("note"));
}

namespace {

// How many of the pane's pixels, as the window paints it now, have the selection's colour.
int HighlightedPixels(QPlainTextEdit& pane) {
    // The colour is taken from the active group whatever state the pane is in, so the count looks
    // for the same colour with and without the focus.
    const QRgb highlight = pane.palette().color(QPalette::Active, QPalette::Highlight).rgb();
    // grab() paints the pane anew into a picture. In RGB32 each pixel reads as opaque, as
    // QColor::rgb() does, so the two values can be compared whole.
    const QImage image = pane.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == highlight ? 1 : 0;
    return count;
}

} // namespace

void tst_MainWindow::selectionShowsOnlyWhileThePaneHasTheFocus() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    auto& pane = testing::Find<QPlainTextEdit>(window, "taSent");
    auto& frequency = testing::Find<QComboBox>(window, "pmFreq");
    QTest::mouseClick(&pane, Qt::LeftButton);
    QTRY_VERIFY(pane.hasFocus());
    QTest::keyClicks(&pane, QStringLiteral("a note in the pane"));
    QTest::keyClick(&pane, Qt::Key_A, Qt::ControlModifier);
    // Shows that the count does find a selection; without this, the zero expected further down
    // would prove nothing.
    QVERIFY(HighlightedPixels(pane) > 0);

    // A click elsewhere takes the focus: the selection is no longer shown, but kept.
    QTest::mouseClick(&frequency, Qt::LeftButton);
    QTRY_VERIFY(!pane.hasFocus());
    QCOMPARE(HighlightedPixels(pane), 0);
    QCOMPARE(pane.textCursor().selectedText(), QStringLiteral("a note in the pane"));
    // The click has opened the frequency box's list, which as a popup takes the input. Escape
    // closes it before the pane gets the focus back.
    QTest::keyClick(frequency.view(), Qt::Key_Escape);

    // Back in the pane, it shows again; with the focus in the Edit menu, Copy takes it.
    pane.setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(HighlightedPixels(pane) > 0);
    QMenu& edit = *window.menuBar()->findChild<QMenu*>(QStringLiteral("EditMenu"));
    // popup() returns at once, where exec() would block until the menu closes, so the test can
    // trigger Copy while the menu is open.
    edit.popup(window.mapToGlobal(QPoint(0, 0)));
    QTRY_COMPARE(HighlightedPixels(pane), 0);
    // Emptied first, so that the text found afterwards can come from no earlier copy.
    QApplication::clipboard()->clear();
    window.MenuItem(QStringLiteral("EditCopy"))->trigger();
    edit.close();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("a note in the pane"));
}

void tst_MainWindow::aboutShowsTheSameTextEachTime() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    const testing::MessageBoxRecorder& boxes = assembled.boxes;
    QAction& about = *window.MenuItem(QStringLiteral("HelpAbout"));
    // Triggered twice, so that text left over from the first time or added to it would show in the
    // second box.
    about.trigger();
    about.trigger();
    const QString lineEnd = platform::EndOfLine();
    const QString text = lineEnd + "Kelvane Test Programme" + lineEnd + "Copyright 2026 Kelvane";
    QCOMPARE(boxes.texts(), (QStringList{text, text}));
}

// A failure that repeats while its box is open (say, on every byte that arrives) shows no
// second box on top of the first; once it is dismissed, the next one shows.
void tst_MainWindow::oneMessageBoxAtATime() {
    int opened = 0;
    // The sink counts the boxes that get through and then shows a real one, which holds up the
    // call until it is dismissed. What follows boxes.Show below therefore runs with the box
    // closed.
    window::MessageBoxes boxes([&](const QString& text) {
        ++opened;
        window::ShowModalBox(text);
    });
    QStringList seen;
    int repeats = 0;
    QTimer dismisser;
    connect(&dismisser, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.append(box->text());
        // The first two ticks raise the count to 1 and 2 and ask for another box while this one is
        // open. The third raises it to 3 and dismisses the box. That makes three sightings of one
        // box, with the sink called once.
        if (++repeats < 3)
            boxes.Show(QStringLiteral("the same failure again")); // while the box is open
        else
            QTest::keyClick(box, Qt::Key_Escape);
    });
    // Must run before Show, which does not return until the timer's third tick has closed the box.
    // The ticks arrive through the box's own event loop.
    dismisser.start(10);
    boxes.Show(QStringLiteral("the panel said something odd"));
    QCOMPARE(opened, 1);
    // The one box, seen at each tick until it was dismissed.
    QCOMPARE(seen, QStringList(3, QStringLiteral("the panel said something odd")));
    // The repeated messages were dropped, not put off: none opens once the first box has gone.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);

    // From 2 the next tick reaches 3, so the second box is dismissed at its first sighting,
    // without a repeat.
    repeats = 2;
    boxes.Show(QStringLiteral("the next failure"));
    QCOMPARE(opened, 2);
    QCOMPARE(seen.last(), QStringLiteral("the next failure"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void tst_MainWindow::exitEndsTheEventLoopWithCodeZero() {
    Assembled assembled;
    wdwMain& window = assembled.window;
    QAction& exit = *window.MenuItem(QStringLiteral("FileQuit"));
    // Queued, because exec() blocks and a request to quit made before the loop runs has no effect.
    // The trigger fires on the loop's first round.
    QTimer::singleShot(0, &exit, &QAction::trigger);
    QCOMPARE(QApplication::exec(), 0);
}

// The version that start-up stores is the one that the About box, the desktop and the window
// show.
void tst_MainWindow::versionDataIsWhatTheUserSees() {
    // The cast holds because main creates an App as the application object.
    auto& application = static_cast<App&>(*qApp);
    application.StoreVersionData();
    QCOMPARE(application.property("MajorVersion").toInt(), 1);
    QCOMPARE(application.property("MinorVersion").toInt(), 1);
    QCOMPARE(application.property("BugVersion").toInt(), 0);
    QCOMPARE(application.property("NonReleaseVersion").toInt(), 0);
    QCOMPARE(application.property("StageCode").toInt(), 0);
    // Major and minor number from above, 1 and 1, joined by a point; the bug number 0 does not
    // appear.
    QCOMPARE(application.property("ShortVersion").toString(), QStringLiteral("1.1"));
    QCOMPARE(QApplication::applicationVersion(), QStringLiteral("1.1"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Kelvane"));
    QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("org.kelvane.Kelvane"));
    // The command line is not handed on: the application sees its name alone.
    QCOMPARE(QApplication::arguments(), QStringList{QStringLiteral("kelvane")});

    Assembled assembled;
    wdwMain& window = assembled.window;
    // The icon follows the window's first picture.
    QTRY_COMPARE(window.windowIcon().availableSizes().size(), 6);
    window.MenuItem(QStringLiteral("HelpAbout"))->trigger();
    QCOMPARE(assembled.boxes.texts().size(), 1);
    const QString longVersion = application.property("LongVersion").toString();
    QVERIFY(longVersion.contains(u"2026"));
    // The stored text closes the box's text; the comparison leaves room for what the box puts
    // before it.
    QVERIFY(assembled.boxes.texts().first().endsWith(longVersion));
}

// Written out because Qt's ready-made macro would create a plain QApplication, while the tests
// need an App. The command line goes to Qt Test alone. The App comes first, since widgets cannot
// exist without an application object, and is destroyed last.
int main(int argc, char** argv) {
    App application;
    tst_MainWindow test;
    return QTest::qExec(&test, argc, argv);
}

// The window's one option; everything else on its command line is passed over, as before.
void tst_MainWindow::discoveryPortOption_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("warned");
    // 32227 is the port used when the option gives none; the other rows that expect it check the
    // ways back to it.
    QTest::newRow("none") << QStringList{"kelvane"} << 32227 << false;
    QTest::newRow("given") << QStringList{"kelvane", "--discovery-port", "40001"} << 40001 << false;
    QTest::newRow("given with =") << QStringList{"kelvane", "--discovery-port=40002"} << 40002
                                  << false;
    QTest::newRow("among others") << QStringList{"kelvane", "-x", "--discovery-port", "40003"}
                                  << 40003 << false;
    // 0 can be read as a number but is not accepted as a port, so it is treated like text: the
    // default port, with a warning.
    QTest::newRow("no port") << QStringList{"kelvane", "--discovery-port", "0"} << 32227 << true;
    QTest::newRow("not a number") << QStringList{"kelvane", "--discovery-port=udp"} << 32227
                                  << true;
    // The option stands last with nothing after it. That counts as not given, so unlike a value
    // that cannot be used it brings no warning.
    QTest::newRow("without its value")
        << QStringList{"kelvane", "--discovery-port"} << 32227 << false;
}

void tst_MainWindow::discoveryPortOption() {
    QFETCH(QStringList, arguments);
    QFETCH(int, port);
    QFETCH(bool, warned);
    QString warning;
    // The cast gives both sides the type of the table's column, as QCOMPARE wants. The warning is
    // handed back through the pointer and stays empty when there is nothing to report.
    QCOMPARE(int(app::DiscoveryPortOf(arguments, &warning)), port);
    QCOMPARE(!warning.isEmpty(), warned);
}

#include "tst_main_window.moc"
