// The program as a person starts it from a shell: what it answers from its command line
// without a display, and the window starting with arguments and without a runtime directory.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace {

constexpr int WaitMs = 10000;

// The test's environment without a display, a Qt platform or a runtime directory: a shell on
// a headless machine, or a service's.
QProcessEnvironment Headless() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
        environment.remove(QLatin1StringView(name));
    return environment;
}

} // namespace

class tst_ProgramStart : public QObject {
    Q_OBJECT

private slots:
    void answersWithoutADisplay_data();
    void answersWithoutADisplay();
    void otherArgumentsStartTheWindowQuietly();
};

void tst_ProgramStart::answersWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitStatus");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    const QString noDisplay =
        QStringLiteral("kelvane: no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                       "are not set); QT_QPA_PLATFORM=offscreen runs it without one\n");
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0
                            << QStringLiteral("Usage: kelvane [--help | --version]\n") << QString();
    QTest::newRow("-h after others")
        << QStringList{QStringLiteral("--frobnicate"), QStringLiteral("-h")} << 0
        << QStringLiteral("Usage: kelvane [--help | --version]\n") << QString();
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0
                               << QStringLiteral("kelvane 1.1\n") << QString();
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << 0 << QStringLiteral("kelvane 1.1\n")
                        << QString();
    QTest::newRow("nothing") << QStringList{} << 1 << QString() << noDisplay;
    // Not read: it goes the way of no arguments, not Qt's way.
    QTest::newRow("an argument for Qt")
        << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb")} << 1 << QString()
        << noDisplay;
}

// Qt would abort loading its platform plugin (status 134); the program says why in one line.
// Only the first line of the help is compared: the rest is prose.
void tst_ProgramStart::answersWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitStatus);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QProcess program;
    program.setProcessEnvironment(Headless());
    program.start(QStringLiteral(KELVANE_PROGRAM), arguments);
    QVERIFY(program.waitForFinished(WaitMs));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), exitStatus);
    const QString printed = QString::fromUtf8(program.readAllStandardOutput());
    QCOMPARE(printed.left(output.size()), output);
    QCOMPARE(printed.isEmpty(), output.isEmpty());
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()), error);
}

// With a platform, arguments that are not its own change nothing: the window shows. Without
// XDG_RUNTIME_DIR Qt says nothing about it.
void tst_ProgramStart::otherArgumentsStartTheWindowQuietly() {
    QProcessEnvironment environment = Headless();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Qt's own log of widget painting says when the window's picture reaches the screen.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.widgets.painting=true"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(KELVANE_PROGRAM),
                  {QStringLiteral("--frobnicate"), QStringLiteral("a-file")});
    QByteArray errors;
    QVERIFY(QTest::qWaitFor(
        [&] {
            errors += program.readAllStandardError();
            return errors.contains("of wdwMain(") || program.state() == QProcess::NotRunning;
        },
        WaitMs));
    QCOMPARE(program.state(), QProcess::Running);
    program.kill();
    program.waitForFinished();
    errors += program.readAllStandardError();
    QVERIFY2(!errors.contains("XDG_RUNTIME_DIR"), errors.constData());
}

QTEST_GUILESS_MAIN(tst_ProgramStart)
#include "tst_program_start.moc"
