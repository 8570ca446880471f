// The traffic history kelvane-alpaca keeps for its clients: numbered lines within a bound, each
// line's text within a bound, written as the clients read them.
#include "server/traffic_history.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// Each private slot is run by QTest as a test of its own, and each builds its own history, so
// numbering starts at 1 in every test. Lines go in through Add and are read back either with Find
// or as the JSON that LineJson writes.
class tst_TrafficHistory : public QObject {
    Q_OBJECT

private slots:
    void keepsTheNewestLinesNumberedFromOne();
    // QTest pairs this with textIsBounded by the _data suffix and runs that test once for each
    // row.
    void textIsBounded_data();
    void textIsBounded();
    void lineAsTheClientsReadIt();
};

void tst_TrafficHistory::keepsTheNewestLinesNumberedFromOne() {
    server::TrafficHistory history(3);
    // An empty history has Oldest equal to Next, both 1, so no number lies between them.
    QCOMPARE(history.Oldest(), 1);
    QCOMPARE(history.Next(), 1);
    QCOMPARE(history.Find(1), nullptr);
    // Five lines go into room for three: numbers 1 and 2 drop out, 3 to 5 stay, and the next
    // number is 6. Numbers are not reused.
    for (int i = 0; i < 5; ++i)
        history.Add(i % 2 == 0, QStringLiteral("line %1").arg(i), QStringLiteral("o"), 0);
    QCOMPARE(history.Oldest(), 3);
    QCOMPARE(history.Next(), 6);
    // The numbers just outside the kept range, 2 below and 6 above, give null rather than a
    // neighbouring line.
    QCOMPARE(history.Find(2), nullptr);
    QCOMPARE(history.Find(6), nullptr);
    for (qint64 number = 3; number < 6; ++number) {
        const server::TrafficLine* line = history.Find(number);
        QVERIFY(line);
        QCOMPARE(line->number, number);
        QCOMPARE(line->text, QByteArray("line ") + QByteArray::number(number - 1));
        QCOMPARE(line->sent, (number - 1) % 2 == 0);
    }
}

void tst_TrafficHistory::textIsBounded_data() {
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<qint64>("omitted");
    const qsizetype bound = server::TrafficHistory::MaxTextBytes;
    QTest::newRow("empty") << qsizetype(0) << qint64(0);
    QTest::newRow("at the bound") << bound << qint64(0);
    // The first length that loses anything: one character too many means one omitted.
    QTest::newRow("one beyond") << bound + 1 << qint64(1);
    QTest::newRow("a megabyte") << qsizetype(1 << 20) << qint64((1 << 20) - bound);
}

void tst_TrafficHistory::textIsBounded() {
    QFETCH(qsizetype, length);
    QFETCH(qint64, omitted);
    QString text;
    // The repeating alphabet makes a cut in the wrong place visible: a text shifted by one
    // character would differ. Each letter is one byte in Latin-1, so lengths in characters and
    // bytes agree.
    for (qsizetype i = 0; i < length; ++i)
        text += QChar(char16_t(u'a' + i % 26));
    server::TrafficHistory history(10);
    const server::TrafficLine& line = history.Add(false, text, QStringLiteral("unasked"), 0);
    // The newest characters are kept, as the link keeps them of an unfinished response.
    QCOMPARE(line.text, text.sliced(omitted).toLatin1());
    QCOMPARE(line.omitted, omitted);
    const QJsonObject read = QJsonDocument::fromJson(server::LineJson(line)).object();
    // The key is written only when something was cut. For an absent key toInteger gives 0, so the
    // next comparison holds for the uncut rows too.
    QCOMPARE(read.contains(u"Omitted"), omitted > 0);
    QCOMPARE(read.value(u"Omitted").toInteger(), omitted);
}

void tst_TrafficHistory::lineAsTheClientsReadIt() {
    server::TrafficHistory history(10);
    // Every byte a character, control characters and bytes beyond ASCII included.
    QString text = QStringLiteral("*B\r\n\"\\");
    text += QChar(0) + QString(QChar(0x1b)) + QChar(0xe9) + QChar(0xff);
    // 2026-12-15T23:59:59.123Z
    const qint64 msecs = 1797379199123;
    const server::TrafficLine& line =
        history.Add(false, text, QStringLiteral("client 12 at 127.0.0.1"), msecs);
    const QByteArray json = server::LineJson(line);
    // One line of an event stream: no line end in it, however the text runs.
    QVERIFY(!json.contains('\n') && !json.contains('\r'));
    QJsonParseError error;
    const QJsonObject read = QJsonDocument::fromJson(json, &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // The whole object is compared, so an extra key would fail as well; nothing was cut here, so
    // Omitted must be absent.
    const QJsonObject expected{{u"Number"_s, 1},
                               {u"Time"_s, u"2026-12-15T23:59:59.123Z"_s},
                               {u"Direction"_s, u"received"_s},
                               {u"Text"_s, text},
                               {u"Origin"_s, u"client 12 at 127.0.0.1"_s}};
    QCOMPARE(read, expected);
    QCOMPARE(QJsonDocument::fromJson(server::LineJson(history.Add(true, u">LOOO<", {}, 0)))
                 .object()
                 .value(u"Direction"),
             QJsonValue(u"sent"_s));
}

QTEST_GUILESS_MAIN(tst_TrafficHistory)
#include "tst_traffic_history.moc"
