// indi_kelvane's queue of requests to the panel, without a server: which requests it takes at
// all, and which responses answer the one on the wire.
#include "indi/request_queue.h"

#include <QTest>

using indi_kelvane::Job;
using indi_kelvane::Purpose;
using indi_kelvane::RequestQueue;

Q_DECLARE_METATYPE(panel::Request)

class tst_IndiQueue : public QObject {
    Q_OBJECT

private slots:
    void onlyRequestsThePanelTakesAreQueued_data();
    void onlyRequestsThePanelTakesAreQueued();
    void aResponseBegunBeforeTheFrameDoesNotAnswerIt_data();
    void aResponseBegunBeforeTheFrameDoesNotAnswerIt();
};

void tst_IndiQueue::onlyRequestsThePanelTakesAreQueued_data() {
    QTest::addColumn<panel::Request>("request");
    QTest::addColumn<bool>("taken");
    using panel::Request;
    // A level of 4464 is 70000 cut to 16 bits, as a preset once reached the wire.
    for (const qint64 level : {-1, 256, 1000, 4464, 70000})
        QTest::addRow("brightness %lld", level) << Request::SetBrightness(level) << false;
    for (const qint64 code : {0, 8})
        QTest::addRow("frequency %lld", code) << Request::SetFrequency(code) << false;
    QTest::newRow("brightness 0") << Request::SetBrightness(0) << true;
    QTest::newRow("brightness 255") << Request::SetBrightness(255) << true;
    QTest::newRow("frequency 7") << Request::SetFrequency(7) << true;
    QTest::newRow("light on") << Request::LightOn() << true;
}

void tst_IndiQueue::onlyRequestsThePanelTakesAreQueued() {
    QFETCH(panel::Request, request);
    QFETCH(bool, taken);
    RequestQueue queue;
    QCOMPARE(queue.Add({request, Purpose::Intensity}), taken);
    const std::optional<Job> started = queue.StartNext(0);
    QCOMPARE(started.has_value(), taken);
    QCOMPARE(queue.Pending(Purpose::Intensity), taken ? 1 : 0);
}

void tst_IndiQueue::aResponseBegunBeforeTheFrameDoesNotAnswerIt_data() {
    QTest::addColumn<QByteArray>("taken");
    QTest::addColumn<QByteArray>("unread");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<bool>("answered");
    // A late answer to an earlier >B100<, against the next >B100<: it has begun when the frame
    // goes out if the driver read part of it, or the port holds it (or part of it) unread.
    QTest::newRow("begun, read in part")
        << QByteArray("*B01") << QByteArray() << QByteArray("100~") << false;
    QTest::newRow("whole, unread")
        << QByteArray() << QByteArray("*B01100~") << QByteArray() << false;
    QTest::newRow("begun, unread")
        << QByteArray() << QByteArray("*B0") << QByteArray("1100~") << false;
    QTest::newRow("read in part, the rest unread")
        << QByteArray("*B0") << QByteArray("11") << QByteArray("00~") << false;
    // Line ends that close the answer before do not make an answer stale.
    QTest::newRow("after the frame, behind a line end")
        << QByteArray("*D01~\r") << QByteArray() << QByteArray("\n*B01100~") << true;
    QTest::newRow("after the frame")
        << QByteArray() << QByteArray() << QByteArray("*B01100~") << true;
}

void tst_IndiQueue::aResponseBegunBeforeTheFrameDoesNotAnswerIt() {
    QFETCH(QByteArray, taken);
    QFETCH(QByteArray, unread);
    QFETCH(QByteArray, after);
    QFETCH(bool, answered);
    RequestQueue queue;
    queue.Take(taken);
    QVERIFY(queue.Add({panel::Request::SetBrightness(100), Purpose::Intensity}));
    QVERIFY(queue.StartNext(unread.size()));
    const indi_kelvane::Taken first = queue.Take(unread + after);
    QCOMPARE(first.responses.size(), 1);
    QCOMPARE(first.completed.has_value(), answered);
    if (answered)
        return;
    // The panel's own answer to the frame still completes it.
    QVERIFY(queue.Take("*B01100~").completed);
}

QTEST_GUILESS_MAIN(tst_IndiQueue)
#include "tst_indi_queue.moc"
