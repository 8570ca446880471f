// The request engine's rules (engine_rules.h), played against the engine itself on a clock of
// the test's own, and against PanelLink on a pseudo-terminal through the real serial layer:
// both loops must end every request as the table says.
#include "engine_rules.h"
#include "panel/panel_link.h"
#include "support/pty_pair.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <optional>

using namespace engine_rules;

namespace {

// What one run of a case produced, in the form Check compares. Outcomes stand in the order of the
// case's asked list. OnPanelLink leaves them empty when it gives up early, so Check's size
// comparison fails any case that expects an ending.
struct Played {
    QList<panel::RequestOutcome> outcomes;
    QByteArray wire;
    QList<Heard> heard;
};

// Keeps just the text and the asker of each response, the same two things OnPanelLink reads from
// its signal, so that one table serves both runs.
QList<Heard> HeardOf(const QList<panel::HeardResponse>& heard) {
    QList<Heard> each;
    for (const panel::HeardResponse& response : heard)
        each.append({response.response.text, response.asker});
    return each;
}

// The engine alone: time moves from one thing due to the next, as no real clock can.
Played OnTheEngine(const Case& rules) {
    panel::RequestEngine engine(4096, true);
    Played played;
    // The result is dropped because the table's heard list leaves out what came before the
    // requests; OnPanelLink clears its spy for the same reason.
    engine.Take(rules.before, 0);
    QList<panel::RequestEngine::Ticket> tickets;
    for (qsizetype i = 0; i < rules.asked.size(); ++i)
        tickets.append(engine.Add(rules.asked[i].request, rules.asked[i].timeoutMs, 0, AskerOf(i)));
    QList<qint64> frameAtMs;
    QList<Scheduled> due;
    // Schedule is worked out afresh from all frame times after each write, so this count cuts off
    // the replies already handed over. It relies on those staying at the front of the new
    // schedule.
    qsizetype delivered = 0;
    QList<bool> withdrawn(rules.asked.size(), false);
    QHash<panel::RequestEngine::Ticket, panel::RequestOutcome> ended;
    qint64 now = 0;
    // The bound ends a case that would otherwise go round forever; a request still open then
    // reports a default outcome.
    for (int step = 0; step < 1000; ++step) {
        // Everything due now, in the order a loop meets it: what to write, what came, time.
        for (qsizetype i = 0; i < rules.asked.size(); ++i)
            if (!withdrawn[i] && rules.asked[i].withdrawAtMs >= 0 &&
                rules.asked[i].withdrawAtMs <= now) {
                withdrawn[i] = true;
                engine.Withdraw(tickets[i]);
            }
        if (const auto writing = engine.NextWrite(now, 0)) {
            for (const QString& frame : writing->frames) {
                played.wire += frame.toLatin1();
                frameAtMs.append(now);
            }
            due = Schedule(rules.replies, frameAtMs).mid(delivered);
        }
        // Replies go in before Advance, so one due at the very moment of a deadline is taken
        // before the engine is told that the time has come.
        while (!due.isEmpty() && due.constFirst().atMs <= now) {
            played.heard += HeardOf(engine.Take(due.takeFirst().bytes, now));
            ++delivered;
        }
        played.heard += HeardOf(engine.Advance(now));
        for (const auto& each : engine.TakeEnded())
            ended.insert(each.ticket, each.outcome);
        // Requests are waiting but nothing is on the wire: go round again at the same moment, so
        // that the next write isn't delayed by a jump of the clock.
        if (!engine.HasOnWire() && !engine.IsIdle())
            continue;
        // The clock jumps to the earliest of the engine's deadline, the next reply and the next
        // withdrawal. With a deadline at 500, a reply at 120 and a withdrawal at 80, it goes to 80
        // first, then to 120.
        std::optional<qint64> next = engine.NextDeadline();
        if (!due.isEmpty() && (!next || due.constFirst().atMs < *next))
            next = due.constFirst().atMs;
        for (qsizetype i = 0; i < rules.asked.size(); ++i)
            if (!withdrawn[i] && rules.asked[i].withdrawAtMs >= 0 &&
                (!next || rules.asked[i].withdrawAtMs < *next))
                next = rules.asked[i].withdrawAtMs;
        if (!next)
            break;
        // A deadline that already lies behind must not turn the clock back.
        now = std::max(now, *next);
    }
    for (const auto ticket : tickets)
        played.outcomes.append(ended.value(ticket));
    return played;
}

// PanelLink on a pseudo-terminal, with the panel played on the test's event loop in real time.
Played OnPanelLink(const Case& rules) {
    testing::PtyPair pty;
    panel::PanelLink link(panel::LinkProfile::Requester(0));
    link.Open({QStringLiteral("panel"), pty.portPath()});
    Played played;
    if (link.State().kind != panel::LinkState::Kind::Connected)
        return played;
    QSignalSpy received(&link, &panel::PanelLink::ResponseReceived);
    // Waits until the link has taken in all of the earlier bytes before anything is asked. For
    // "*S01000~*J0" that means one response signalled and "*J0" left as the tail; without a "~"
    // the whole text is the tail.
    if (!rules.before.isEmpty()) {
        pty.send(rules.before);
        const qsizetype ends = rules.before.count('~');
        const QString tail =
            QString::fromLatin1(rules.before.mid(rules.before.lastIndexOf('~') + 1));
        if (!QTest::qWaitFor(
                [&] { return received.size() == ends && link.UnfinishedTail() == tail; }))
            return played;
        received.clear();
    }

    QElapsedTimer clock;
    clock.start();
    // An empty entry means not ended yet, which is what the wait below looks for.
    QList<std::optional<panel::RequestOutcome>> outcomes(rules.asked.size());
    for (qsizetype i = 0; i < rules.asked.size(); ++i) {
        const Asked& asked = rules.asked[i];
        panel::PanelRequest* started = link.Start(asked.request, asked.timeoutMs, AskerOf(i));
        QObject::connect(
            started, &panel::PanelRequest::Finished, &link,
            [&outcomes, i](const panel::RequestOutcome& outcome) { outcomes[i] = outcome; });
        // The request is the timer's context, so the withdrawal lapses if the request object is
        // gone by then.
        if (asked.withdrawAtMs >= 0)
            QTimer::singleShot(asked.withdrawAtMs, started, [started] { started->Withdraw(); });
    }

    // The panel: replies at their times after the frames that reached it.
    QList<qint64> frameAtMs;
    QList<Scheduled> due;
    qsizetype sentReplies = 0;
    QTimer panel;
    QObject::connect(&panel, &QTimer::timeout, &link, [&] {
        const QByteArray arrived = pty.takeReceived();
        played.wire += arrived;
        // A frame is six bytes and counts once its last byte is here: 15 bytes make two frames,
        // and the third gets its time when the rest arrives.
        while (frameAtMs.size() < played.wire.size() / 6)
            frameAtMs.append(clock.elapsed());
        if (!arrived.isEmpty()) {
            // Replies already sent stay as they were scheduled.
            const QList<Scheduled> rescheduled = Schedule(rules.replies, frameAtMs);
            due = rescheduled.mid(sentReplies);
        }
        while (!due.isEmpty() && due.constFirst().atMs <= clock.elapsed()) {
            pty.send(due.takeFirst().bytes);
            ++sentReplies;
        }
    });
    panel.start(1);
    const bool allEnded = QTest::qWaitFor(
        [&] {
            return std::all_of(outcomes.begin(), outcomes.end(),
                               [](const auto& o) { return o.has_value(); });
        },
        30000);
    // Stopped before the loop below walks through the due list, which the timer's handler would
    // otherwise shorten and send from at the same time.
    panel.stop();
    if (!allEnded)
        return played;
    // Whatever the panel still sends comes after every request ended: it answers nothing, but
    // its traffic belongs to the table.
    for (const Scheduled& reply : due) {
        if (!QTest::qWaitFor([&] { return clock.elapsed() >= reply.atMs; }, 30000))
            return played;
        pty.send(reply.bytes);
    }
    // Too few responses just warn here; Check then fails on the heard list.
    const qsizetype expected = rules.heard.size();
    if (!QTest::qWaitFor([&] { return received.size() >= expected; }, 5000))
        qWarning("fewer responses came than the table expects");
    // Takes what the link wrote after the timer's last turn, so that a late frame still shows in
    // the comparison.
    played.wire += pty.takeReceived();
    for (const QList<QVariant>& arguments : received)
        played.heard.append({arguments.at(0).toString(), arguments.at(1).toString()});
    for (const auto& outcome : outcomes)
        played.outcomes.append(*outcome);
    return played;
}

// A failed comparison returns from this function alone, so callers make it their last step. The
// failure text is compared just where the table gives one.
void Check(const Case& rules, const Played& played) {
    QCOMPARE(played.outcomes.size(), rules.endings.size());
    for (qsizetype i = 0; i < rules.endings.size(); ++i) {
        const Ending& ending = rules.endings[i];
        const panel::RequestOutcome& outcome = played.outcomes[i];
        QVERIFY2(outcome.kind == ending.kind,
                 qPrintable(QStringLiteral("request %1 ended as %2: %3")
                                .arg(i)
                                .arg(int(outcome.kind))
                                .arg(outcome.Failure())));
        QCOMPARE(outcome.answers, ending.answers);
        if (!ending.failure.isEmpty())
            QCOMPARE(outcome.Failure(), ending.failure);
    }
    QCOMPARE(played.wire, rules.wire);
    QCOMPARE(played.heard, rules.heard);
}

} // namespace

class tst_Engine : public QObject {
    Q_OBJECT

private slots:
    void onTheEngine_data() { Table(); }
    void onTheEngine();
    void onPanelLink_data() { Table(); }
    void onPanelLink();
    void settleIsNoise();

private:
    static void Table();
};

// Both tests take their rows from here, so each case is played on the engine and on PanelLink
// under the same name.
void tst_Engine::Table() {
    QTest::addColumn<Case>("rules");
    QStringList names;
    const QList<Case> cases = Cases(&names);
    for (qsizetype i = 0; i < cases.size(); ++i)
        QTest::newRow(qPrintable(names[i])) << cases[i];
}

void tst_Engine::onTheEngine() {
    QFETCH(Case, rules);
    Check(rules, OnTheEngine(rules));
}

void tst_Engine::onPanelLink() {
    QFETCH(Case, rules);
    Check(rules, OnPanelLink(rules));
}

void tst_Engine::settleIsNoise() {
    // A byte that a panel sends as it restarts on the open comes during the settle: it is
    // shown, and the answer it stands in front of still answers the opening queries, and is
    // the opening's.
    testing::PtyPair pty;
    // A settle time other than zero keeps the link in Settling after Open; the stray byte is
    // written before the event loop runs again, and so falls within the settle.
    panel::PanelLink link(panel::LinkProfile::Requester(1));
    QSignalSpy received(&link, &panel::PanelLink::ResponseReceived);
    link.Open({QStringLiteral("panel"), pty.portPath()});
    QCOMPARE(link.State().kind, panel::LinkState::Kind::Settling);
    pty.send("\xff");
    QTRY_COMPARE(link.UnfinishedTail(), QStringLiteral("\xff"));
    QTRY_COMPARE(link.State().kind, panel::LinkState::Kind::Connected);
    std::optional<panel::RequestOutcome> outcome;
    QObject::connect(link.Start(panel::Request::Status(), 2000, QStringLiteral("opening")),
                     &panel::PanelRequest::Finished, &link,
                     [&](const panel::RequestOutcome& finished) { outcome = finished; });
    // Four frames of six bytes: the whole opening goes out before any answer has come.
    QCOMPARE(pty.receive(24), QByteArray(">SOOO<>JOOO<>VOOO<>QOOO<"));
    pty.send("*S01000~*J01128~*V01123~*Q013~");
    QTRY_VERIFY(outcome);
    QCOMPARE(outcome->kind, panel::RequestOutcome::Kind::Answered);
    // Four and not five: the stray byte makes no response of its own but stays in front of the
    // first one's text.
    QCOMPARE(received.size(), 4);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("\xff*S01000"));
    QCOMPARE(received.at(0).at(1).toString(), QStringLiteral("opening"));
}

QTEST_GUILESS_MAIN(tst_Engine)
#include "tst_engine.moc"
