// indi_kelvane's queue of requests to the panel, without a server: which requests it takes at
// all.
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
    const std::optional<Job> started = queue.StartNext();
    QCOMPARE(started.has_value(), taken);
    QCOMPARE(queue.Pending(Purpose::Intensity), taken ? 1 : 0);
}

QTEST_GUILESS_MAIN(tst_IndiQueue)
#include "tst_indi_queue.moc"
