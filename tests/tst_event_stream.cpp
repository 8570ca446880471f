// One listener of kelvane-alpaca's event stream, pulled from as the HTTP server pulls: the state
// first, the lines asked for, then the live ones, the state after the lines before its change;
// lines asked for that leave the history are passed over, live ones lost drop the listener, and
// so does too much left untaken.
#include "server/event_stream.h"

#include <QTest>

namespace {

// An event as a client reads it: its name and its ID, or a comment.
struct Event {
    QByteArray name;
    QByteArray id;

    friend bool operator==(const Event&, const Event&) = default;
};

Event Traffic(qint64 number) {
    return {"traffic", QByteArray::number(number)};
}

Event State() {
    return {"state", {}};
}

Event Comment() {
    return {": keep-alive", {}};
}

// Everything the stream has ready, a block at a time as the server takes it, read as events.
QList<Event> Drain(server::EventStream& stream) {
    QByteArray sent;
    for (QByteArray block; !(block = stream.Pull(100)).isEmpty();)
        sent += block;
    QList<Event> events;
    for (const QByteArray& text : sent.split('\n')) {
        if (text.startsWith("event: "))
            events.append({text.mid(7), {}});
        else if (text.startsWith("id: "))
            events.last().id = text.mid(text.indexOf('-') + 1);
        else if (text.startsWith(':'))
            events.append({text, {}});
    }
    return events;
}

QList<Event> Lines(qint64 first, qint64 last) {
    QList<Event> lines;
    for (qint64 number = first; number <= last; ++number)
        lines.append(Traffic(number));
    return lines;
}

void Add(server::TrafficHistory& history, int lines, qsizetype length = 6) {
    for (int i = 0; i < lines; ++i)
        history.Add(false, QString(length, u'x'), QStringLiteral("unasked"), 0);
}

// Tells the stream of the newest line, as the server does.
void Told(const server::TrafficHistory& history, server::EventStream& stream) {
    stream.LineAdded(server::LineJson(*history.Find(history.Next() - 1)).size());
}

// A stream on the history, counting how often it wakes the server; the state it sends names
// the number it was given.
struct Listener {
    Listener(const server::TrafficHistory& history, qint64 from)
        : stream(
              history, [](qint64 next) { return "{\"Next\":" + QByteArray::number(next) + "}"; },
              from) {
        stream.OnWake([this] { ++wakes; });
    }

    server::EventStream stream;
    int wakes = 0;
};

} // namespace

class tst_EventStream : public QObject {
    Q_OBJECT

private slots:
    void stateFirstThenTheLinesAskedForThenLive();
    void whereItBegins_data();
    void whereItBegins();
    void stateGoesOutAfterTheLinesBeforeItsChange();
    void linesAskedForThatLeaveTheHistoryArePassedOver();
    void listenerThatLosesLiveLinesIsDropped();
    void listenerThatLeavesTooMuchUntakenIsDropped();
    void keepAliveComment();
};

void tst_EventStream::stateFirstThenTheLinesAskedForThenLive() {
    server::TrafficHistory history(100);
    Add(history, 3);
    Listener listener(history, 2);
    QCOMPARE(Drain(listener.stream), QList<Event>({State(), Traffic(2), Traffic(3)}));
    QCOMPARE(Drain(listener.stream), QList<Event>());
    QCOMPARE(listener.wakes, 0);
    Add(history, 1);
    Told(history, listener.stream);
    QCOMPARE(listener.wakes, 1);
    QCOMPARE(Drain(listener.stream), QList<Event>{Traffic(4)});
    QVERIFY(!listener.stream.Dropped());
}

void tst_EventStream::whereItBegins_data() {
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("first");
    // A history of 10 lines that has had 15: 6 to 15 are kept.
    QTest::newRow("the oldest kept") << qint64(6) << qint64(6);
    QTest::newRow("within") << qint64(12) << qint64(12);
    QTest::newRow("gone: the oldest kept instead") << qint64(0) << qint64(6);
    QTest::newRow("the next to come: nothing replayed") << qint64(16) << qint64(16);
    // From a server that ran before this one.
    QTest::newRow("beyond: live from now") << qint64(900) << qint64(16);
}

void tst_EventStream::whereItBegins() {
    QFETCH(qint64, from);
    QFETCH(qint64, first);
    server::TrafficHistory history(10);
    Add(history, 15);
    Listener listener(history, from);
    QCOMPARE(Drain(listener.stream), QList<Event>{State()} + Lines(first, 15));
    Add(history, 1);
    Told(history, listener.stream);
    QCOMPARE(Drain(listener.stream), QList<Event>{Traffic(16)});
}

void tst_EventStream::stateGoesOutAfterTheLinesBeforeItsChange() {
    server::TrafficHistory history(100);
    Listener listener(history, history.Next());
    QCOMPARE(Drain(listener.stream), QList<Event>{State()});
    Add(history, 2);
    Told(history, listener.stream);
    listener.stream.StateChanged();
    Add(history, 1);
    Told(history, listener.stream);
    QCOMPARE(Drain(listener.stream), QList<Event>({Traffic(1), Traffic(2), State(), Traffic(3)}));
}

void tst_EventStream::linesAskedForThatLeaveTheHistoryArePassedOver() {
    // A page opened on a full history, while the panel speaks: the oldest lines it asked for
    // leave before it has them. It gets what is kept, and every live line.
    server::TrafficHistory history(10);
    Add(history, 10);
    Listener listener(history, 1);
    for (int i = 0; i < 5; ++i) {
        Add(history, 1);
        Told(history, listener.stream);
    }
    QVERIFY(!listener.stream.Dropped());
    QCOMPARE(Drain(listener.stream), QList<Event>{State()} + Lines(6, 15));
}

void tst_EventStream::listenerThatLosesLiveLinesIsDropped() {
    server::TrafficHistory history(10);
    Listener listener(history, history.Next());
    Drain(listener.stream);
    Add(history, 10);
    Told(history, listener.stream);
    QVERIFY(!listener.stream.Dropped());
    Add(history, 1);
    Told(history, listener.stream);
    QVERIFY(listener.stream.Dropped());
    QCOMPARE(listener.wakes, 2);
    QCOMPARE(Drain(listener.stream), QList<Event>());
}

void tst_EventStream::listenerThatLeavesTooMuchUntakenIsDropped() {
    server::TrafficHistory history(20000);
    // A megabyte and more of lines from before it began: asked for, so they do not count
    // against it.
    Add(history, 1200, 1000);
    Listener replaying(history, 1);
    Add(history, 1, 1000);
    Told(history, replaying.stream);
    QVERIFY(!replaying.stream.Dropped());

    Listener stalled(history, history.Next());
    Listener reading(history, history.Next());
    int added = 0;
    while (!stalled.stream.Dropped() && added < 1000) {
        Add(history, 1, 1000);
        ++added;
        Told(history, stalled.stream);
        Told(history, reading.stream);
        Drain(reading.stream);
    }
    QVERIFY(stalled.stream.Dropped());
    // Dropped once the lines waiting for it passed the bound, and not before.
    const qint64 line = server::LineJson(*history.Find(history.Next() - 1)).size();
    QCOMPARE(added, int(server::EventStream::MaxWaitingBytes / line) + 1);
    QVERIFY(!reading.stream.Dropped());
}

void tst_EventStream::keepAliveComment() {
    server::TrafficHistory history(10);
    Listener listener(history, history.Next());
    Drain(listener.stream);
    listener.stream.KeepAlive();
    QCOMPARE(listener.wakes, 1);
    QCOMPARE(Drain(listener.stream), QList<Event>{Comment()});
}

QTEST_GUILESS_MAIN(tst_EventStream)
#include "tst_event_stream.moc"
